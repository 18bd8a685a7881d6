// The Reelmark tab: the filament system's header and its map of extruders,
// slots and bed (a list when the view is small), with the node actions and
// the load and unload dialogs. In a dashboard tile it shows without header.
import { motion } from 'framer-motion';
import { useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { Button, cn, useKitReducedMotion } from '../../../kit';
import { useDashboardEmbed } from '../../../services/printers/page/embed';
import type { HeaterReading } from '../../../services/printers/moonraker/klipperObjects';
import { useMoonraker } from '../../../services/printers/moonraker/MoonrakerProvider';
import { useHubDeviceId, usePrinterState } from '../../../services/printers/page/contexts';
import { useToast } from '../../page/ToastProvider';
import { failureText } from '../../widgets/useCommandFeedback';
import { nozzleLabel, toolByIndex } from '../../widgets/toolheads';
import { useToolheads } from '../../widgets/NozzleSettingsDialog';
import { LoadDialog, UnloadDialog, type SlotDialogProps } from '../dialogs/RunDialogs';
import { qidiSlotView, slotNumberFromId, useCompanionSpools, type QidiSlotKind, type QidiSlotView } from '../companionSpools';
import { driverOf, type FilamentSystem } from '../drivers';
import { useSpoolBinding } from '../inventory/spoolBinding';
import { slotAddress } from '../loadRules';
import { placeGcode } from '../runs/gcode';
import { runKey, runStore, useRunStoreVersion } from '../runs/runStore';
import { slotDisplayOf, slotStateOf, type SlotDisplay, type SlotState } from '../runs/slotState';
import type { Run } from '../runs/run';
import { slotConfigsOf, useFilamentTopology } from '../useFilamentTopology';
import { useSlotRun } from '../runs/useSlotRun';
import { ReelmarkProvider, useReelmarkApi } from './bridge';
import { FilamentMap, heatTint, type Flow, type MapNode, type MapTube } from './FilamentMap';
import { feedingSlot, mapSides, tubeFill, type TubeSlot } from './mapLayout';
import { MacrosDialog } from './MacrosDialog';
import { QidiSlotSpool } from './QidiSlotSpool';
import { unavailableKey } from '../inventory/SpoolForms';
import { BedActions, ExtruderActions, useNodeAction } from './nodeActions';
import { isIdleOrPaused, usePrinterStatusPoll, type PolledPrinter } from './statusPoll';
import { TerminalDialog } from './TerminalDialog';
import type { TabContentProps } from '../../../services/printers/page/tabs';

const TONE_CLASS: Record<SlotDisplay['tone'], string> = {
  error: 'text-error',
  warn: 'text-amber-300',
  busy: 'text-accent-purple',
  ok: 'text-success',
  active: 'text-accent-blue',
  empty: 'text-muted-foreground',
  disabled: 'text-muted-foreground/60',
};

const STATUS_KEY: Record<SlotDisplay['kind'], string> = {
  error: 'pp.flStatusError',
  unloading: 'pp.flStatusUnloading',
  loading: 'pp.flStatusLoading',
  check: 'pp.flStatusCheck',
  loaded: 'pp.flStatusLoaded',
  fed: 'pp.flStatusFed',
  ready: 'pp.flStatusReady',
  empty: 'pp.flStatusEmpty',
  unknown: 'pp.flStatusUnknown',
};

type DialogKind = 'load' | 'unload';

interface SlotView {
  extruder: number;
  sensorNames: { input: string; postMotor: string };
  id: string;
  letter: string;
  state: SlotState;
  display: SlotDisplay;
  run: Run | null;
  extruders: number[];
  remaining: QidiSlotView['remaining'];
}

const QIDI_DISPLAY: Record<QidiSlotKind, Omit<SlotDisplay, 'material'>> = {
  ready: { kind: 'ready', tone: 'ok', fill: 1 },
  empty: { kind: 'empty', tone: 'empty', fill: 0 },
  unknown: { kind: 'unknown', tone: 'disabled', fill: 0 },
};

const TOPOLOGY_BADGE = {
  profile: ['pp.topoFromProfile', 'pp.topoFromProfileHint'],
  machine: ['pp.topoFromMachine', 'pp.topoFromMachineHint'],
  default: ['pp.topoDefault', 'pp.topoDefaultHint'],
} as const;

const EXTRUDER_TINT_TOP_C = 260;
const BED_TINT_TOP_C = 100;
const FLOW_LOADING: Flow = { direction: 'forward', periodS: 0.7 };
const FLOW_UNLOADING: Flow = { direction: 'reverse', periodS: 1 };
const FLOW_PRINTING: Flow = { direction: 'forward', periodS: 2.2 };
const FLOW_TO_BED: Flow = { direction: 'forward', periodS: 1.6 };

export default function ReelmarkTab(_props: Partial<TabContentProps>) {
  const { client } = useMoonraker();
  const { embedded } = useDashboardEmbed();
  return (
    <ReelmarkProvider client={client}>
      <ReelmarkView embedded={embedded} />
    </ReelmarkProvider>
  );
}

function ReelmarkView({ embedded }: { embedded: boolean }) {
  const { t } = useTranslation();
  const toast = useToast();
  const bridge = useReelmarkApi();
  const polled = usePrinterStatusPoll(bridge);
  const { client, status } = useMoonraker();
  const { isPrinting, isPaused, canControl } = usePrinterState();
  const deviceId = useHubDeviceId();
  const { topology, resolved, source, system, state: liveState } = useFilamentTopology();
  const { configs, contract } = useMemo(() => slotConfigsOf(topology), [topology]);
  const [dialog, setDialog] = useState<{ slotId: string; kind: DialogKind } | null>(null);
  const [macrosOpen, setMacrosOpen] = useState(false);
  const [terminalOpen, setTerminalOpen] = useState(false);
  const sides = useMemo(() => mapSides(topology), [topology]);
  useRunStoreVersion();

  const enabled = isIdleOrPaused(polled.state, canControl);
  const { send, running } = useNodeAction(enabled);
  const isQidi = system?.kind === 'qidi-box';
  const { slots: companionSpools, refresh: refreshCompanionSpools } = useCompanionSpools(client, isQidi);
  const qidiViews = isQidi
    ? qidiSlotView(
        liveState,
        topology.slots.map((slot) => slot.id),
        companionSpools,
      )
    : null;
  const views: SlotView[] = topology.slots.map((slot) => {
    const run = runStore.get(runKey(client.url, slot.id));
    const state = slotStateOf(configs[slot.id], { sensors: polled.filamentSensors, variables: polled.saveVariables }, run?.feed ?? null);
    const qidi = qidiViews?.[slot.id];
    const display = qidi ? { ...QIDI_DISPLAY[qidi.kind], material: qidi.material ?? null } : slotDisplayOf(state, run);
    const sensorNames = { input: configs[slot.id].inputSensor, postMotor: configs[slot.id].postMotorSensor };
    return { id: slot.id, letter: slot.letter, extruder: slot.extruders[0] ?? 0, sensorNames, state, display, run, extruders: slot.extruders, remaining: qidi?.remaining ?? null };
  });
  const qidiReady = liveState?.connected === true && liveState.changing === false && !isPrinting && !isPaused;
  const printing = polled.state === 'printing';

  /** Sends the QIDI driver's G-code for a slot; a slot without a tool number sends nothing. */
  const sendDriver = async (box: FilamentSystem, operation: 'loadSlot' | 'unload', slotId: string, success: string) => {
    const failed = operation === 'loadSlot' ? 'pp.commandFailed.loadSlot' : 'pp.commandFailed.unloadSlot';
    let script: string;
    try {
      script = driverOf(box)[operation](box, slotId);
    } catch (error) {
      return void toast.error(failureText(t, failed, error instanceof Error ? error.message : String(error)));
    }
    await send(script, success, failed);
  };

  // Dialogs judge siblings on the live status, not on the tab's slower poll.
  const liveStateOf = (view: SlotView) => slotStateOf(configs[view.id], { sensors: status?.filamentSensors ?? [], variables: status?.saveVariables ?? {} }, view.run?.feed ?? null);
  /** A sibling slot on the same extruder that blocks loading this one. */
  const blockerOf = (view: SlotView): SlotDialogProps['blocker'] => {
    const state = liveStateOf(view);
    if (state.loaded && state.inputDetected === false)
      return { text: t('pp.flRunoutTail'), action: t('pp.flUnloadTail'), onAction: () => setDialog({ slotId: view.id, kind: 'unload' }) };
    for (const other of views) {
      if (other.id === view.id || !other.extruders.some((index) => view.extruders.includes(index))) continue;
      if (other.run && other.run.stage !== 'done' && other.run.stage !== 'error')
        return { text: t('pp.flBlockedBusy', { letter: other.letter }), action: '', onAction: () => undefined };
      if (liveStateOf(other).loaded)
        return {
          text: t('pp.flBlockedLoaded', { letter: other.letter }),
          action: t('pp.flUnloadSibling', { letter: other.letter }),
          onAction: () => setDialog({ slotId: other.id, kind: 'unload' }),
        };
    }
    return null;
  };

  const slotActions = (view: SlotView) =>
    isQidi && system ? (
      <>
        <Button size="xs" variant="outline" disabled={!qidiReady} onClick={() => void sendDriver(system, 'loadSlot', view.id, t('pp.flLoaded'))} data-testid="slot-load">
          {t('pp.flLoadAction')}
        </Button>
        <Button size="xs" variant="outline" disabled={!qidiReady} onClick={() => void sendDriver(system, 'unload', view.id, t('pp.flUnloaded'))} data-testid="slot-unload">
          {t('pp.flUnloadAction')}
        </Button>
      </>
    ) : (
      <>
        <Button
          size="xs"
          variant="outline"
          disabled={!enabled || configs[view.id].spoolNumber <= 0}
          onClick={() => void send(placeGcode(configs[view.id].spoolNumber), t('pp.spoolPlaced'), 'pp.commandFailed.placeSpool')}
          data-testid="slot-place"
        >
          {t('pp.spoolPlace')}
        </Button>
        <Button size="xs" variant="outline" disabled={!enabled || view.run?.mode === 'unload'} onClick={() => setDialog({ slotId: view.id, kind: 'load' })} data-testid="slot-load">
          {t('pp.flLoadAction')}
        </Button>
        <Button
          size="xs"
          variant="outline"
          disabled={!enabled || view.run?.mode === 'load'}
          onClick={() => setDialog({ slotId: view.id, kind: 'unload' })}
          data-testid="slot-unload"
        >
          {t('pp.flUnloadAction')}
        </Button>
      </>
    );

  const heaterOf = (index: number): HeaterReading | null => (index === 0 ? (status?.temperatures.extruder ?? null) : index === 1 ? (status?.temperatures.extruder1 ?? null) : null);
  const bedReading = status?.temperatures.heaterBed ?? null;

  const tubeSlots: TubeSlot[] = views.map((view) => ({
    id: view.id,
    extruder: view.extruder,
    loaded: view.state.loaded,
    inputDetected: view.state.inputDetected,
    postMotorDetected: view.state.postMotorDetected,
    headDetected: view.state.headDetected,
    mode: view.display.kind === 'loading' ? 'load' : view.display.kind === 'unloading' ? 'unload' : null,
    progress: view.display.fill,
  }));
  const feeding = new Set(topology.extruders.map((_, index) => feedingSlot(tubeSlots.filter((slot) => slot.extruder === index))));
  const tubes: MapTube[] = tubeSlots.map((slot) => ({
    slotId: slot.id,
    fill: tubeFill(slot, feeding.has(slot.id)),
    flow: slot.mode === 'load' ? FLOW_LOADING : slot.mode === 'unload' ? FLOW_UNLOADING : slot.loaded && printing ? FLOW_PRINTING : null,
  }));
  const heatingCount = topology.extruders.filter((_, index) => (heaterOf(index)?.target ?? 0) > 0).length;

  const card = (node: MapNode) => {
    if (node.kind === 'extruder')
      return <ExtruderCard index={node.index} reading={heaterOf(node.index)} active={polled.toolHead === `extruder${node.index + 1}`} richGlow={heatingCount === 1} />;
    if (node.kind === 'bed') return <BedCard reading={bedReading} />;
    const view = views.find((item) => item.id === node.id);
    return view ? <SlotCard view={view} sensors={polled} /> : null;
  };
  const popover = (node: MapNode) => {
    if (node.kind === 'extruder') return <ExtruderActions index={node.index} enabled={enabled} send={send} />;
    if (node.kind === 'bed') return <BedActions enabled={enabled} send={send} />;
    // A popover can outlive its slot when the layout changes.
    const view = views.find((item) => item.id === node.id);
    if (!view) return null;
    const number = slotNumberFromId(view.id);
    return (
      <div className="flex flex-col gap-1.5">
        {slotActions(view)}
        {isQidi && (
          <QidiSlotSpool
            slotId={view.id}
            record={companionSpools?.find((record) => record.slot === number) ?? null}
            onChanged={refreshCompanionSpools}
            address={slotAddress({ resolved, deviceId, kind: 'qidi-box', slotId: view.id, spoolNumber: configs[view.id].spoolNumber })}
            deviceKnown={deviceId !== null}
          />
        )}
      </div>
    );
  };

  const compact = (
    <div className="flex h-full flex-col gap-3 overflow-auto p-1 text-sm" data-testid="reelmark-compact">
      <section className="grid gap-3" style={{ gridTemplateColumns: `repeat(${topology.extruders.length}, minmax(0, 1fr))` }}>
        {topology.extruders.map((name, index) => (
          <ExtruderCard key={name} index={index} reading={heaterOf(index)} active={polled.toolHead === `extruder${index + 1}`} richGlow={false} />
        ))}
      </section>
      <section className="grid grid-cols-2 gap-3">
        {(['left', 'right'] as const).map((side) => (
          <div key={side} className="flex flex-col gap-3" data-testid={`slots-${side}`}>
            {views
              .filter((view) => sides[view.id] === side)
              .map((view) => (
                <SlotCard key={view.id} view={view} sensors={polled}>
                  {slotActions(view)}
                </SlotCard>
              ))}
          </div>
        ))}
      </section>
      {topology.hasBed && <BedCard reading={bedReading} />}
    </div>
  );

  const open = dialog && views.find((view) => view.id === dialog.slotId);
  const [badgeKey, hintKey] = TOPOLOGY_BADGE[source];

  return (
    <motion.div
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      className={cn('flex flex-col gap-3', embedded ? 'h-full' : 'h-full min-h-[560px]')}
      data-testid="reelmark-tab"
    >
      {!embedded && (
        <header className="flex flex-wrap items-center gap-2">
          <Button size="compact" variant="outline" onClick={() => setMacrosOpen(true)} data-testid="open-macros">
            {t('pp.macros')}
          </Button>
          <Button size="compact" variant="outline" onClick={() => setTerminalOpen(true)} data-testid="open-terminal">
            {t('pp.terminal')}
          </Button>
          {resolved && (
            <span
              title={t(hintKey)}
              data-testid="topology-badge"
              data-source={source}
              className={cn('rounded-full border px-3 py-1 text-xs', source === 'default' ? 'border-amber-400/40 text-amber-300' : 'border-white/15 text-muted-foreground')}
            >
              {t(badgeKey)}
            </span>
          )}
          {views
            .filter((view) => view.run?.mode === 'load' && view.run.stage !== 'done')
            .map((view) => (
              <StopSlotButton key={view.id} view={view} config={configs[view.id]} contract={contract} />
            ))}
          <Button className="ml-auto" size="compact" variant="destructive" onClick={() => void bridge.invoke('send-gcode', 'M112')}>
            {t('pp.emergencyStop')}
          </Button>
        </header>
      )}

      <div className="min-h-0 flex-1">
        <FilamentMap topology={topology} tubes={tubes} bedFlow={printing ? FLOW_TO_BED : null} card={card} popover={popover} busy={running} compact={compact} />
      </div>

      {macrosOpen && <MacrosDialog onClose={() => setMacrosOpen(false)} />}
      {terminalOpen && <TerminalDialog onClose={() => setTerminalOpen(false)} />}
      {open && (
        <SlotDialog
          kind={dialog.kind}
          props={{ slotId: open.id, letter: open.letter, config: configs[open.id], contract, blocker: blockerOf(open), onClose: () => setDialog(null) }}
          address={slotAddress({ resolved, deviceId, kind: system?.kind ?? null, slotId: open.id, spoolNumber: configs[open.id].spoolNumber })}
          deviceKnown={deviceId !== null}
        />
      )}
    </motion.div>
  );
}

function SlotDialog({ kind, props, address, deviceKnown }: { kind: DialogKind; props: SlotDialogProps; address: ReturnType<typeof slotAddress>; deviceKnown: boolean }) {
  const binding = useSpoolBinding(address, deviceKnown, true);
  const inventory = binding.available ? binding : undefined;
  const note = binding.status === 'loading' ? 'pp.picker.loadingWarehouse' : binding.status === 'ready' ? null : unavailableKey(binding.status.reason);
  return kind === 'load' ? <LoadDialog {...props} inventory={inventory} inventoryNote={note} /> : <UnloadDialog {...props} inventory={inventory} />;
}

function StopSlotButton({ view, config, contract }: { view: SlotView; config: SlotDialogProps['config']; contract: SlotDialogProps['contract'] }) {
  const { t } = useTranslation();
  const toast = useToast();
  const { stop } = useSlotRun(view.id, config, contract);
  return (
    <Button
      size="compact"
      variant="tint-amber"
      data-testid={`stop-slot-${view.letter}`}
      onClick={async () => {
        const refusal = await stop();
        if (refusal !== null) toast.error(failureText(t, 'pp.commandFailed.stopLoading', refusal, 'pp.commandError'));
      }}
    >
      {t('pp.flStopSlot', { letter: view.letter })}
    </Button>
  );
}

function statusText(view: SlotView, t: TFunction): string {
  const { display, remaining } = view;
  if (display.kind !== 'loading' && remaining) {
    const grams = Math.round(remaining.grams);
    return remaining.percent === null ? t('pp.spoolRemaining', { grams }) : t('pp.spoolRemainingPct', { grams, pct: remaining.percent });
  }
  return t(STATUS_KEY[display.kind], { pct: Math.round(display.fill * 100) });
}

// Sizes in em: the map's canvas sets a larger font than the compact list.
const cardClass = 'flex h-full flex-col gap-[0.5em] rounded-[1em] border border-white/10 bg-reelmark-card/90 p-[1em]';

function temperatureText(reading: HeaterReading | null) {
  return reading ? `${Math.round(reading.temperature)}°C` : '—';
}

/** The card's background warmed by its heater. */
const tintStyle = (reading: HeaterReading | null, topC: number) => {
  const tint = heatTint({ temperature: reading?.temperature ?? null, target: reading?.target ?? 0 }, topC);
  return tint > 0 ? { backgroundImage: `linear-gradient(180deg, rgba(249,115,22,${(tint * 0.35).toFixed(3)}), transparent)` } : undefined;
};

function ExtruderCard({ index, reading, active, richGlow }: { index: number; reading: HeaterReading | null; active: boolean; richGlow: boolean }) {
  const { t, i18n } = useTranslation();
  const reduced = useKitReducedMotion();
  const nozzle = nozzleLabel(toolByIndex(useToolheads(), index), t, i18n.language);
  const heating = (reading?.target ?? 0) > 0;
  const glow = heating ? (richGlow && !reduced ? '0 0 36px rgba(249,115,22,0.45)' : '0 0 12px rgba(249,115,22,0.25)') : undefined;
  return (
    <div
      className={cardClass}
      style={{ ...tintStyle(reading, EXTRUDER_TINT_TOP_C), boxShadow: glow }}
      data-testid={`extruder-card-${index}`}
      data-glow={heating ? (richGlow && !reduced ? 'rich' : 'subtle') : 'none'}
    >
      <div className="flex items-center justify-between text-[0.85em] text-muted-foreground">
        {t('pp.extruder', { n: index + 1 })}
        {active && <span className="rounded-full bg-success/15 px-[0.5em] text-[0.8em] text-success">ok</span>}
      </div>
      <div className={cn('text-[2.2em] font-semibold', heating && 'text-amber-300')}>{temperatureText(reading)}</div>
      {nozzle && <div className="text-[0.75em] text-muted-foreground">{nozzle}</div>}
    </div>
  );
}

function BedCard({ reading }: { reading: HeaterReading | null }) {
  const { t } = useTranslation();
  return (
    <div className={cardClass} style={tintStyle(reading, BED_TINT_TOP_C)} data-testid="bed-card">
      <div className="text-[0.85em] text-muted-foreground">{t('pp.bed')}</div>
      <div className={cn('text-[2.2em] font-semibold', (reading?.target ?? 0) > 0 && 'text-amber-300')}>{temperatureText(reading)}</div>
    </div>
  );
}

function SensorChip({ name, sensors, where }: { name: string; sensors: PolledPrinter; where: string }) {
  const { t } = useTranslation();
  const sensor = name ? sensors.sensors[name.toLowerCase()] : undefined;
  const [key, tone] = !sensor
    ? ['pp.sensorNotConnected', 'bg-white/10']
    : !sensor.enabled
      ? ['pp.sensorDisabled', 'bg-white/25']
      : sensor.filamentDetected
        ? ['pp.sensorDetected', 'bg-success']
        : ['pp.sensorNoFilament', 'bg-error/70'];
  return <span title={t(key)} aria-label={t(key)} data-testid={`sensor-${where}`} className={cn('inline-block h-[0.7em] w-[0.7em] rounded-full', tone)} />;
}

function SlotCard({ view, sensors, children }: { view: SlotView; sensors: PolledPrinter; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className={cardClass} data-testid={`slot-card-${view.letter}`} data-kind={view.display.kind}>
      <div className="flex items-center justify-between gap-2">
        <span className="text-[1.1em] font-semibold">{t('pp.spool', { letter: view.letter })}</span>
        <SensorChip name={view.sensorNames.postMotor} sensors={sensors} where="post-motor" />
      </div>
      <span className={cn('text-[0.9em]', TONE_CLASS[view.display.tone])} data-testid="slot-status">
        {view.display.material ? `${view.display.material} · ` : ''}
        {statusText(view, t)}
      </span>
      <div className="h-[0.4em] overflow-hidden rounded-full bg-white/10">
        <div className="h-full rounded-full bg-primary" style={{ width: `${Math.round(view.display.fill * 100)}%` }} />
      </div>
      {children && <div className="flex flex-wrap gap-2">{children}</div>}
      <div className="mt-auto">
        <SensorChip name={view.sensorNames.input} sensors={sensors} where="inlet" />
      </div>
    </div>
  );
}
