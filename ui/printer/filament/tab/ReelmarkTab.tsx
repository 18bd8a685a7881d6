// The Reelmark tab: the filament system's header and its slots, extruders and
// bed as a list, with the slot actions and the load and unload dialogs.
import { useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { Button, cn } from '../../../kit';
import { useMoonraker } from '../../moonraker/MoonrakerProvider';
import { useHubDeviceId, usePrinterState } from '../../page/contexts';
import { useToast } from '../../page/ToastProvider';
import { LoadDialog, UnloadDialog, type SlotDialogProps } from '../dialogs/RunDialogs';
import { qidiSlotView, useCompanionSpools, type QidiSlotKind, type QidiSlotView } from '../companionSpools';
import { driverOf, type FilamentSystem } from '../drivers';
import { useSpoolBinding } from '../inventory/spoolBinding';
import { slotAddress } from '../loadRules';
import { placeGcode } from '../runs/gcode';
import { runKey, runStore, useRunStoreVersion } from '../runs/runStore';
import { slotDisplayOf, slotStateOf, type SlotDisplay, type SlotState } from '../runs/slotState';
import type { Run } from '../runs/run';
import { slotConfigsOf, useFilamentTopology } from '../useFilamentTopology';
import { useSlotRun } from '../runs/useSlotRun';
import { mapSides } from './mapLayout';
import { MacrosDialog } from './MacrosDialog';
import { TerminalDialog } from './TerminalDialog';
import type { TabContentProps } from '../../page/tabs';

const TONE_CLASS: Record<SlotDisplay['tone'], string> = {
  error: 'text-[#f87171]',
  warn: 'text-amber-300',
  busy: 'text-[#A8B0FF]',
  ok: 'text-[#4ade80]',
  active: 'text-[#A8E5FA]',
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

export default function ReelmarkTab(_props: Partial<TabContentProps>) {
  const { t } = useTranslation();
  const toast = useToast();
  const { client, status } = useMoonraker();
  const { isPrinting, isPaused } = usePrinterState();
  const deviceId = useHubDeviceId();
  const { topology, resolved, source, system, state: liveState } = useFilamentTopology();
  const { configs, contract } = useMemo(() => slotConfigsOf(topology), [topology]);
  const [dialog, setDialog] = useState<{ slotId: string; kind: DialogKind } | null>(null);
  const [macrosOpen, setMacrosOpen] = useState(false);
  const [terminalOpen, setTerminalOpen] = useState(false);
  const sides = useMemo(() => mapSides(topology), [topology]);
  useRunStoreVersion();

  const busy = isPrinting || isPaused;
  const { slots: companionSpools } = useCompanionSpools(client, system?.kind === 'qidi-box');
  const qidiViews = system?.kind === 'qidi-box' ? qidiSlotView(liveState, topology.slots.map((slot) => slot.id), companionSpools) : null;
  const views: SlotView[] = topology.slots.map((slot) => {
    const run = runStore.get(runKey(client.url, slot.id));
    const state = slotStateOf(configs[slot.id], { sensors: status?.filamentSensors ?? [], variables: status?.saveVariables ?? {} }, run?.feed ?? null);
    const qidi = qidiViews?.[slot.id];
    const display = qidi ? { ...QIDI_DISPLAY[qidi.kind], material: qidi.material ?? null } : slotDisplayOf(state, run);
    return { id: slot.id, letter: slot.letter, state, display, run, extruders: slot.extruders, remaining: qidi?.remaining ?? null };
  });
  const qidiReady = liveState?.connected === true && liveState.changing === false && !busy;

  /** Sends the QIDI driver's G-code for a slot; a slot without a tool number sends nothing. */
  const sendDriver = async (box: FilamentSystem, operation: 'loadSlot' | 'unload', slotId: string, success: string) => {
    let script: string;
    try {
      script = driverOf(box)[operation](box, slotId);
    } catch (error) {
      return void toast.error(error instanceof Error ? error.message : String(error));
    }
    await send(script, success);
  };

  const send = async (script: string, success: string) => {
    if (busy) return void toast.warning(t('pp.actionUnavailable'));
    try {
      const result = await client.sendGcode(script);
      if (result.success) toast.success(success);
      else toast.error(result.error || t('pp.commandError'));
    } catch {
      toast.error(t('pp.connectionError'));
    }
  };

  /** A sibling slot on the same extruder that blocks loading this one. */
  const blockerOf = (view: SlotView): SlotDialogProps['blocker'] => {
    if (view.state.loaded && view.state.inputDetected === false)
      return { text: t('pp.flRunoutTail'), action: t('pp.flUnloadTail'), onAction: () => setDialog({ slotId: view.id, kind: 'unload' }) };
    for (const other of views) {
      if (other.id === view.id || !other.extruders.some((index) => view.extruders.includes(index))) continue;
      if (other.run && other.run.stage !== 'done' && other.run.stage !== 'error') return { text: t('pp.flBlockedBusy', { letter: other.letter }), action: '', onAction: () => undefined };
      if (other.state.loaded)
        return { text: t('pp.flBlockedLoaded', { letter: other.letter }), action: t('pp.flUnloadSibling', { letter: other.letter }), onAction: () => setDialog({ slotId: other.id, kind: 'unload' }) };
    }
    return null;
  };

  const open = dialog && views.find((view) => view.id === dialog.slotId);
  const [badgeKey, hintKey] = TOPOLOGY_BADGE[source];

  return (
    <div className="flex flex-col gap-4" data-testid="reelmark-tab">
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
        <Button className="ml-auto" size="compact" variant="destructive" onClick={() => void send('M112', t('pp.commandSent'))}>
          {t('pp.emergencyStop')}
        </Button>
      </header>

      <section className="grid gap-3" style={{ gridTemplateColumns: `repeat(${topology.extruders.length}, minmax(0, 1fr))` }}>
        {topology.extruders.map((name, index) => {
          const reading = index === 0 ? status?.temperatures.extruder : status?.temperatures.extruder1;
          return (
            <div key={name} className="rounded-2xl border border-white/10 bg-white/[0.03] p-4" data-testid={`extruder-card-${index}`}>
              <div className="text-sm text-muted-foreground">{t('pp.extruder', { n: index + 1 })}</div>
              <div className={cn('text-2xl font-semibold', reading && reading.target > 0 && 'text-amber-300')}>{reading ? `${Math.round(reading.temperature)}°C` : '—'}</div>
            </div>
          );
        })}
      </section>

      <section className="grid grid-cols-1 gap-3 md:grid-cols-2">
        {(['left', 'right'] as const).map((side) => (
          <div key={side} className="flex flex-col gap-3" data-testid={`slots-${side}`}>
            {views
              .filter((view) => sides[view.id] === side)
              .map((view) => (
                <SlotCard key={view.id} view={view}>
                  {system?.kind === 'qidi-box' ? (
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
                      <Button size="xs" variant="outline" disabled={busy} onClick={() => void send(placeGcode(configs[view.id].spoolNumber), t('pp.spoolPlaced'))}>
                        {t('pp.spoolPlace')}
                      </Button>
                      <Button size="xs" variant="outline" disabled={busy || view.run?.mode === 'unload'} onClick={() => setDialog({ slotId: view.id, kind: 'load' })} data-testid="slot-load">
                        {t('pp.flLoadAction')}
                      </Button>
                      <Button size="xs" variant="outline" disabled={busy || view.run?.mode === 'load'} onClick={() => setDialog({ slotId: view.id, kind: 'unload' })} data-testid="slot-unload">
                        {t('pp.flUnloadAction')}
                      </Button>
                    </>
                  )}
                </SlotCard>
              ))}
          </div>
        ))}
      </section>

      {topology.hasBed && (
        <section className="rounded-2xl border border-white/10 bg-white/[0.03] p-4" data-testid="bed-card">
          <div className="text-sm text-muted-foreground">{t('pp.bed')}</div>
          <div className="text-2xl font-semibold">{status?.temperatures.heaterBed ? `${Math.round(status.temperatures.heaterBed.temperature)}°C` : '—'}</div>
        </section>
      )}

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
    </div>
  );
}

function SlotDialog({ kind, props, address, deviceKnown }: { kind: DialogKind; props: SlotDialogProps; address: ReturnType<typeof slotAddress>; deviceKnown: boolean }) {
  const binding = useSpoolBinding(address, deviceKnown, true);
  const inventory = binding.available ? { spools: binding.spools, address: binding.address, bind: binding.bind } : undefined;
  return kind === 'load' ? <LoadDialog {...props} inventory={inventory} /> : <UnloadDialog {...props} />;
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
        if (refusal !== null) toast.error(refusal || t('pp.commandError'));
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

function SlotCard({ view, children }: { view: SlotView; children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3 rounded-2xl border border-white/10 bg-white/[0.03] p-4" data-testid={`slot-card-${view.letter}`} data-kind={view.display.kind}>
      <div className="flex items-baseline justify-between gap-2">
        <span className="font-semibold">{t('pp.spool', { letter: view.letter })}</span>
        <span className={cn('text-sm', TONE_CLASS[view.display.tone])} data-testid="slot-status">
          {view.display.material ? `${view.display.material} · ` : ''}
          {statusText(view, t)}
        </span>
      </div>
      <div className="h-1.5 overflow-hidden rounded-full bg-white/10">
        <div className="h-full rounded-full bg-[#5B5DFF]" style={{ width: `${Math.round(view.display.fill * 100)}%` }} />
      </div>
      <div className="flex flex-wrap gap-2">{children}</div>
    </div>
  );
}
