// Feeding and retracting filament by hand on one of up to two tools.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, formatNumber } from '../../kit';
import { useHeaters } from '../hooks/useHeaters';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { Result } from '../../services/printers/moonraker/client';
import { NozzleSettingsDialog, useToolheads } from './NozzleSettingsDialog';
import { nozzleLabel, toolByIndex } from './toolheads';
import { useToast } from '../page/ToastProvider';

const LENGTHS = [1, 5, 10, 25, 50, 100];
const SPEEDS = [60, 150, 300, 600];
const TOOL_COLOURS = ['var(--color-tool-0)', 'var(--color-tool-1)'];

export default function ExtrusionPanel() {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const { canControl, isPrinting } = usePrinterState();
  const heaters = useHeaters();
  const toolheads = useToolheads();
  const toast = useToast();
  const [tool, setTool] = useState(0);
  const [length, setLength] = useState(10);
  const [speed, setSpeed] = useState(300);
  const [running, setRunning] = useState(false);
  const [nozzleOpen, setNozzleOpen] = useState(false);
  const twoTools = heaters.extruder1 !== null;
  const selected = twoTools && tool === 1 ? heaters.extruder1 : heaters.extruder;
  const canExtrude = selected?.canExtrude ?? null;
  const locked = running || isPrinting || !canControl;
  const head = toolByIndex(toolheads, twoTools ? tool : 0);

  const run = async (action: () => Promise<Result<unknown>>) => {
    setRunning(true);
    try {
      if (twoTools) {
        const switched = await client.sendGcode(`T${tool}`);
        if (!switched.success) return toast.error(t('pp.toolSwitchFailed', { tool, error: switched.error }));
      }
      const result = await action();
      if (!result.success) toast.error(t('pp.extrusionCmdFailed', { error: result.error }));
    } catch (error) {
      toast.error(t('pp.extrusionCmdFailed', { error: error instanceof Error ? error.message : String(error) }));
    } finally {
      setRunning(false);
    }
  };

  const choice = (values: number[], current: number, set: (value: number) => void, testId: string) => (
    <div className="flex flex-wrap gap-1">
      {values.map((value) => (
        <Button
          key={value}
          size="xs"
          variant={value === current ? 'default' : 'ghost'}
          aria-pressed={value === current}
          onClick={() => set(value)}
          data-testid={`${testId}-${value}`}
        >
          {value}
        </Button>
      ))}
    </div>
  );

  return (
    <div className="flex flex-col gap-3 p-3 text-xs" data-testid="widget-extrusion">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{t('pp.extrusion')}</span>
        {twoTools && <span className="text-muted-foreground">IDEX · T{tool}</span>}
        {isPrinting && <span className="ml-auto text-green-400">{t('pp.state.printing')}</span>}
      </div>
      {twoTools ? (
        <div className="flex gap-2">
          {[heaters.extruder, heaters.extruder1].map((reading, index) => (
            <button
              key={index}
              type="button"
              aria-pressed={tool === index}
              onClick={() => setTool(index)}
              data-testid={`extrusion-tool-${index}`}
              className={cn('flex flex-1 flex-col rounded-lg border px-2 py-1 text-left', tool === index ? 'border-white/40 bg-white/10' : 'border-white/10')}
            >
              <span style={{ color: TOOL_COLOURS[index] }}>T{index}</span>
              <span className="font-mono">{reading ? `${formatNumber(reading.temperature, 1, i18n.language)}°` : '—'}</span>
              <span className="text-muted-foreground">{nozzleLabel(toolByIndex(toolheads, index), t, i18n.language) ?? ''}</span>
            </button>
          ))}
        </div>
      ) : (
        nozzleLabel(head, t, i18n.language) && <span className="text-muted-foreground">{nozzleLabel(head, t, i18n.language)}</span>
      )}
      {head && (
        <Button size="xs" variant="ghost" className="self-start" disabled={!canControl} onClick={() => setNozzleOpen(true)}>
          {t('nozzleSettings.change')}
        </Button>
      )}
      <span className="text-muted-foreground">{t('pp.lengthMm')}</span>
      {choice(LENGTHS, length, setLength, 'length')}
      <span className="text-muted-foreground">{t('pp.speedMmMin')}</span>
      {choice(SPEEDS, speed, setSpeed, 'speed')}
      <div className="flex flex-wrap gap-2">
        <Button size="xs" variant="outline" disabled={locked || canExtrude !== true} onClick={() => void run(() => client.retract(length, speed))} data-testid="retract">
          {t('pp.retract')} {length}
        </Button>
        <Button size="xs" disabled={locked || canExtrude !== true} onClick={() => void run(() => client.extrude(length, speed))} data-testid="extrude">
          {t('pp.extrude')} {length}
        </Button>
        <Button size="xs" variant="ghost" disabled={locked} onClick={() => void run(() => client.resetExtruder())}>
          {t('pp.resetE')}
          {twoTools ? ` ${tool}` : ''}
        </Button>
      </div>
      {canExtrude !== true && (
        <span className="text-amber-300" data-testid="extrusion-status">
          {t(canExtrude === false ? 'pp.extrusionColdHint' : 'pp.extrusionStatusPending')}
        </span>
      )}
      {nozzleOpen && head && <NozzleSettingsDialog tool={head} onClose={() => setNozzleOpen(false)} />}
    </div>
  );
}
