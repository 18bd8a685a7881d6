// The filament work the printer page does whatever tab is open: the runs'
// orchestrator and the Reelmark tab's label.
import { useCallback, useEffect, useRef } from 'react';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { usePrinterState } from '../../services/printers/page/contexts';
import { orchestrate, ORCHESTRATOR_TICK_MS, type OrchestratorInputs } from './runs/orchestrator';
import { slotConfigsOf, useFilamentTabLabel, useFilamentTopology } from './useFilamentTopology';

export function useFilamentOrchestrator(): void {
  const { client, status } = useMoonraker();
  const { isPrinting } = usePrinterState();
  const { topology, system } = useFilamentTopology();
  const inputs = useRef<() => OrchestratorInputs | null>(() => null);
  inputs.current = () => {
    if (!status || system?.kind === 'qidi-box') return null;
    const { configs, slots } = slotConfigsOf(topology);
    return {
      baseUrl: client.url,
      slots: slots.map((id) => ({ id, config: configs[id] })),
      contract: topology.contract,
      sensors: status.filamentSensors,
      variables: status.saveVariables,
      firstExtruder: status.temperatures.extruder,
      secondExtruder: status.temperatures.extruder1,
      isPrinting,
      now: Date.now(),
    };
  };
  const tick = useCallback(() => {
    const current = inputs.current();
    if (current) void orchestrate(client, current);
  }, [client]);
  useEffect(tick, [tick, status]);
  useEffect(() => {
    const timer = setInterval(tick, ORCHESTRATOR_TICK_MS);
    return () => clearInterval(timer);
  }, [tick]);
}

/** The page-level filament effects; `publishLabel` names the Reelmark tab. */
export function usePageFilament(publishLabel: ((label: string | null) => void) | undefined): void {
  useFilamentOrchestrator();
  useFilamentTabLabel(publishLabel);
}
