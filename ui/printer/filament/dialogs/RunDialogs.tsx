// The load and unload dialogs of a Reelmark slot: the material and nozzle
// temperature before a run, then the run's stage, track and controls.
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { Button, cn, Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader, DialogTitle, Input, Switch } from '../../../kit';
import { heaterMaxTemp } from '../../../services/printers/heaterLimits';
import { isObj } from '../../../services/printers/moonraker/fields';
import { useMoonraker } from '../../../services/printers/moonraker/MoonrakerProvider';
import { capabilityRecord } from '../../../services/printers/page/capabilities';
import { usePrinterState } from '../../../services/printers/page/contexts';
import { clampLoadTemp, defaultLoadTemp, LOAD_MATERIALS, LOAD_TEMP_OFFSET_C } from '../loadRules';
import type { Run } from '../runs/run';
import { FEED_TIMEOUT_MS } from '../runs/run';
import type { SlotState } from '../runs/slotState';
import { useDialogOpenMark, useSlotRun } from '../runs/useSlotRun';
import type { Spool } from '../../../services/production/inventoryApi';
import type { BindOutcome, ReturnOutcome } from '../inventory/spoolBinding';
import { ReturnToStockForm } from '../inventory/SpoolForms';
import { ManualPicker } from '../inventory/ManualPicker';
import { EMPTY_CHOICE, isComplete, manualRequest, type PickerChoice } from '../inventory/pickerChoice';
import { spoolQueryView, useQuiet, type QueryView } from '../inventory/spoolQuery';
import type { SlotAddress } from '../loadRules';
import type { Contract, SlotConfig } from '../topology';

export interface SlotDialogProps {
  slotId: string;
  letter: string;
  config: SlotConfig;
  contract: Contract;
  /** A banner that blocks starting, with its action. */
  blocker: { text: string; action: string; onAction: () => void } | null;
  /** Why the company inventory cannot be used here (a text key), if so. */
  inventoryNote?: string | null;
  /** The company inventory for this slot; absent when it is not usable. */
  inventory?: {
    spools: readonly Spool[];
    address: SlotAddress | null;
    bound: Spool | null;
    bind: (query: string) => Promise<BindOutcome>;
    returnToStock: (grams: number | null, code?: string | null) => Promise<ReturnOutcome>;
  };
  onClose: () => void;
}

// Seconds in a stage after which a run is taking longer than usual.
const LOAD_TAKING_LONG_S: Partial<Record<string, number>> = { preloading: 90, heating: 300, toHead: 300 };
const UNLOAD_TAKING_LONG_S: Partial<Record<string, number>> = { heating: 300, ejecting: 240 };

const takingLong = (run: Run | null, limits: Partial<Record<string, number>>, now: number) => {
  const limit = run ? limits[run.stage] : undefined;
  return !!run && limit !== undefined && now - run.stageEnteredAt > limit * 1000;
};

/** The material buttons and the temperature field, which follows the material until edited. */
function useMaterialChoice(initialMaterial: string, initialTemp: number, heaterMax: number | null) {
  const [material, setMaterial] = useState(initialMaterial);
  const [temp, setTemp] = useState(String(initialTemp));
  const chooseMaterial = (name: string) => {
    setMaterial(name);
    setTemp(String(clampLoadTemp((LOAD_MATERIALS.find((entry) => entry.name === name)?.printTempC ?? 0) - LOAD_TEMP_OFFSET_C, heaterMax)));
  };
  const element = <MaterialChoice material={material} temp={temp} heaterMax={heaterMax} onMaterial={chooseMaterial} onTemp={setTemp} />;
  return { material, loadTemp: () => clampLoadTemp(temp, heaterMax), element };
}

function useNow(periodMs: number): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), periodMs);
    return () => clearInterval(timer);
  }, [periodMs]);
  return now;
}

function useHeaterMax(heaterKey: string): number | null {
  const { client } = useMoonraker();
  const settings = capabilityRecord(client.url)?.configSettings;
  return isObj(settings) ? heaterMaxTemp(settings, heaterKey) : null;
}

function MaterialChoice(props: { material: string; temp: string; heaterMax: number | null; onMaterial: (name: string) => void; onTemp: (value: string) => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3">
      <div className="text-sm text-muted-foreground">{t('pp.flMaterial')}</div>
      <div className="grid grid-cols-4 gap-2" data-testid="material-choice">
        {LOAD_MATERIALS.map((entry) => (
          <Button key={entry.name} size="compact" variant={props.material === entry.name ? 'default' : 'outline'} onClick={() => props.onMaterial(entry.name)}>
            <span>{entry.name}</span>
            <span className="text-[11px] opacity-70">{t('pp.flPrintTempHint', { temp: entry.printTempC })}</span>
          </Button>
        ))}
      </div>
      <LoadTempInput temp={props.temp} heaterMax={props.heaterMax} onTemp={props.onTemp} />
    </div>
  );
}

/** The nozzle temperature field, clamped to the load limits when it loses focus. */
function LoadTempInput(props: { temp: string; heaterMax: number | null; onTemp: (value: string) => void }) {
  const { t } = useTranslation();
  return (
    <label className="flex items-center justify-between gap-3 text-sm">
      {t('pp.flLoadTempLabel')}
      <Input
        className="w-28"
        inputMode="numeric"
        data-testid="load-temp"
        value={props.temp}
        onChange={(event) => props.onTemp(event.target.value)}
        onBlur={() => props.onTemp(String(clampLoadTemp(props.temp, props.heaterMax)))}
      />
    </label>
  );
}

function Track({ segments }: { segments: { label: string; fill: number; pulse: boolean }[] }) {
  const { t } = useTranslation();
  return (
    <div className="flex gap-1.5" role="img" aria-label={t('pp.flTrackAria')} data-testid="run-track">
      {segments.map((segment, index) => (
        <div key={index} className="flex flex-1 flex-col gap-1">
          <div className="h-2 overflow-hidden rounded-full bg-white/10">
            <div className={cn('h-full rounded-full bg-primary', segment.pulse && 'animate-pulse')} style={{ width: `${Math.round(segment.fill * 100)}%` }} />
          </div>
          <span className="text-[11px] text-muted-foreground">{segment.label}</span>
        </div>
      ))}
    </div>
  );
}

function HotendLine({ heaterKey }: { heaterKey: string }) {
  const { t } = useTranslation();
  const { status } = useMoonraker();
  const reading = heaterKey === 'extruder' ? status?.temperatures.extruder : status?.temperatures.extruder1;
  return (
    <div className="flex justify-between text-sm" data-testid="run-hotend">
      <span className="text-muted-foreground">{t('pp.hotend')}</span>
      <span>{reading ? `${Math.round(reading.temperature)} / ${Math.round(reading.target)}°C` : '—'}</span>
    </div>
  );
}

function loadStageText(run: Run, slot: SlotState, contract: Contract, t: TFunction): string {
  if (run.stage === 'error') {
    if (run.errorMsg) return run.errorMsg;
    if (run.timedOut) return t('pp.flFeedTimeout', { min: Math.round(FEED_TIMEOUT_MS / 60000) });
    return t('pp.flHeadNotReached', { mm: Math.round(run.feed?.fedMm ?? 0) });
  }
  switch (run.stage) {
    case 'insert':
      return t('pp.flInsertHint');
    case 'preloading':
      return t('pp.flPreloading');
    case 'heating':
      return t('pp.flHeatingWait');
    case 'toHead':
      return `${t('pp.flFeedingToHead')} ${t('pp.flFedMm', { mm: Math.round(slot.fedMm ?? 0) })}`;
    case 'purging':
      return t('pp.flPurging', { mm: contract.purgeLengthMm });
    default:
      return t('pp.flLoaded');
  }
}

function DialogFrame({ title, children, footer, onClose }: { title: string; children: ReactNode; footer?: ReactNode; onClose: () => void }) {
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="md" data-testid="run-dialog">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-4">{children}</DialogBody>
        {footer && <DialogFooter>{footer}</DialogFooter>}
      </DialogContent>
    </Dialog>
  );
}

function Guard({ runExists, children }: { runExists: boolean; children: ReactNode }) {
  const { t } = useTranslation();
  const { isConnected, isPrinting } = usePrinterState();
  if (!isConnected) return <p data-testid="run-guard">{t('pp.flNoConnection')}</p>;
  if (isPrinting && !runExists) return <p data-testid="run-guard">{t('pp.flPrintingBlocked')}</p>;
  return <>{children}</>;
}

/** Closing forgets a finished or failed run; stopping closes once the printer took the stop. */
function dialogExits(close: () => void, stop: () => Promise<string | null>, onClose: () => void) {
  return {
    leave: () => {
      close();
      onClose();
    },
    stopAndClose: async () => {
      if ((await stop()) === null) onClose();
    },
  };
}

function StopButton({ onStop }: { onStop: () => Promise<void> }) {
  const { t } = useTranslation();
  return (
    <Button variant="destructive" onClick={() => void onStop()} data-testid="run-stop">
      {t('pp.flStop')}
    </Button>
  );
}

function EndButtons({ failed, onRetry, onClose }: { failed: boolean; onRetry: () => Promise<void>; onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <>
      {failed && (
        <Button variant="outline" onClick={() => void onRetry()}>
          {t('common.retry')}
        </Button>
      )}
      <Button onClick={onClose} data-testid="run-close">
        {t('common.close')}
      </Button>
    </>
  );
}

function SpoolQueryField({ query, view, onQuery }: { query: string; view: QueryView; onQuery: (query: string) => void }) {
  const { t } = useTranslation();
  const noteText = (note: Extract<QueryView, { kind: 'found' }>['notes'][number]) =>
    note.kind === 'boundElsewhere' ? t('pp.picker.boundElsewhere', { printer: `#${note.deviceId}`, slot: note.slotId }) : t(`pp.picker.${note.kind}`);
  return (
    <div className="flex flex-col gap-2 text-sm">
      <label className="flex flex-col gap-1">
        {t('pp.picker.queryLabel')}
        <Input value={query} onChange={(event) => onQuery(event.target.value)} data-testid="spool-query" />
      </label>
      {view.kind === 'found' && (
        <div className="flex flex-col gap-1 rounded-xl border border-white/10 p-3" data-testid="spool-found">
          <div className="flex items-center gap-2">
            {view.spool.color_hex && <span className="h-3 w-3 rounded-full" style={{ background: view.spool.color_hex }} />}
            <span>{[view.spool.manufacturer, view.spool.name, view.spool.material].filter(Boolean).join(' · ')}</span>
            <span className="ml-auto text-muted-foreground">{t('pp.picker.grams', { g: Math.max(0, Math.round(view.spool.remaining_g ?? 0)) })}</span>
          </div>
          {view.notes.map((note) => (
            <span key={note.kind} className="text-amber-300">
              {noteText(note)}
            </span>
          ))}
          <Button size="xs" variant="ghost" className="self-start" onClick={() => onQuery('')}>
            {t('pp.picker.otherNumber')}
          </Button>
        </div>
      )}
      {view.kind === 'matches' && (
        <div className="flex flex-col gap-1" data-testid="spool-matches">
          <span className="text-muted-foreground">{t('pp.picker.matches')}</span>
          {view.spools.map((spool) => (
            <Button key={spool.code} size="xs" variant="outline" className="justify-start" onClick={() => onQuery(spool.number ? String(spool.number) : spool.code)}>
              {[spool.number ? `№ ${spool.number}` : spool.code, spool.manufacturer, spool.name, spool.material].filter(Boolean).join(' · ')}
            </Button>
          ))}
        </div>
      )}
      {view.kind === 'notFoundNumber' && <span className="text-amber-300">{t('pp.picker.notFoundNumber', { number: view.number })}</span>}
      {view.kind === 'notFoundCode' && <span className="text-amber-300">{t('pp.picker.notFoundCode', { code: view.code })}</span>}
      {view.kind === 'nothingFound' && <span className="text-muted-foreground">{t('pp.picker.nothingFound')}</span>}
    </div>
  );
}

const BIND_TEXT: Record<Exclude<BindOutcome, 'ok'>, string> = { role: 'pp.flSpoolBindRole', missing: 'pp.flSpoolBindMissing', failed: 'pp.flSpoolBindFailed' };

export function LoadDialog({ slotId, config, contract, blocker, inventory, inventoryNote, onClose }: SlotDialogProps) {
  const { t } = useTranslation();
  const { run, slot, key, startLoad, stop, purgeMore, finish, retry, setKeepHot, close } = useSlotRun(slotId, config, contract);
  const heaterMax = useHeaterMax(config.heaterKey);
  const [mode, setMode] = useState<'warehouse' | 'manual'>(inventory ? 'warehouse' : 'manual');
  // The inventory is read as the dialog opens: the warehouse is offered first once it is usable.
  const usable = !!inventory;
  useEffect(() => setMode(usable ? 'warehouse' : 'manual'), [usable]);
  const [manual, setManual] = useState<PickerChoice>(EMPTY_CHOICE);
  const [spoolQuery, setSpoolQuery] = useState('');
  const quiet = useQuiet(spoolQuery);
  const queryView: QueryView = inventory && mode === 'warehouse' ? spoolQueryView(inventory.spools, spoolQuery, inventory.address, quiet) : { kind: 'none' };
  const found = queryView.kind === 'found' ? queryView.spool : null;
  const foundMaterial = found ? found.material_family || found.material || null : null;
  // The temperature follows the choice until it is edited.
  const [editedTemp, setEditedTemp] = useState<string | null>(null);
  const defaultTemp = found
    ? defaultLoadTemp({ material: foundMaterial }, heaterMax)
    : defaultLoadTemp({ material: manual.material, customHotendC: manual.custom?.hotendC, catalogHotendC: manual.nozzleC }, heaterMax);
  const temp = editedTemp ?? String(defaultTemp);
  const request = found
    ? {
        material: foundMaterial ?? '',
        facts: {
          totalG: found.net_weight_g,
          remainingG: Math.max(0, found.remaining_g ?? 0),
          colorHex: found.color_hex,
          density: found.density,
          warehouseCode: found.code,
          warehouseNumber: found.number,
        },
      }
    : mode === 'manual' && isComplete(manual)
      ? manualRequest(manual)
      : null;
  const [bindNote, setBindNote] = useState<string | null>(null);
  const now = useNow(5000);
  const load = run?.mode === 'load' ? run : null;
  useDialogOpenMark(key, !!load);

  const start = async () => {
    if (!request) return;
    await startLoad({ material: request.material, loadTemp: clampLoadTemp(temp, heaterMax), facts: request.facts });
    if (found && inventory) {
      const outcome = await inventory.bind(found.code);
      if (outcome !== 'ok') setBindNote(t(BIND_TEXT[outcome]));
    }
  };
  const { leave, stopAndClose } = dialogExits(close, stop, onClose);

  const running = load && (load.stage === 'insert' || load.stage === 'preloading' || load.stage === 'heating' || load.stage === 'toHead');
  const footer = !load ? (
    <Button disabled={!!blocker || !request} onClick={() => void start()} data-testid="run-start">
      {t('pp.flStartLoad')}
    </Button>
  ) : load.stage === 'purging' ? (
    <Button onClick={() => void finish()} data-testid="run-flowing-done">
      {t('pp.flFlowingDone')}
    </Button>
  ) : running ? (
    <StopButton onStop={stopAndClose} />
  ) : (
    <EndButtons failed={load.stage === 'error'} onRetry={retry} onClose={leave} />
  );

  return (
    <DialogFrame title={t('pp.flLoadTitle', { n: config.spoolNumber || '?' })} onClose={leave} footer={<Guard runExists={!!load}>{footer}</Guard>}>
      <Guard runExists={!!load}>
        {!load ? (
          <>
            {blocker && (
              <div className="flex items-center justify-between gap-3 rounded-xl border border-amber-400/30 bg-amber-400/10 p-3 text-sm" data-testid="run-blocker">
                {blocker.text}
                <Button size="xs" variant="tint-amber" onClick={blocker.onAction}>
                  {blocker.action}
                </Button>
              </div>
            )}
            <div className="flex gap-2">
              <Button size="xs" variant={mode === 'warehouse' ? 'default' : 'outline'} disabled={!inventory} onClick={() => setMode('warehouse')} data-testid="picker-warehouse">
                {t('pp.picker.warehouseButton')}
              </Button>
              <Button size="xs" variant={mode === 'manual' ? 'default' : 'outline'} onClick={() => setMode('manual')} data-testid="picker-manual">
                {t('pp.picker.manualButton')}
              </Button>
            </div>
            {mode === 'warehouse' && inventory ? (
              <SpoolQueryField query={spoolQuery} view={queryView} onQuery={setSpoolQuery} />
            ) : (
              <ManualPicker choice={manual} onChoice={setManual} status={inventoryNote && <span className="text-xs text-muted-foreground">{t(inventoryNote)}</span>} />
            )}
            <LoadTempInput temp={temp} heaterMax={heaterMax} onTemp={setEditedTemp} />
          </>
        ) : (
          <>
            <p className={cn('text-base', load.stage === 'error' && 'text-error')} data-testid="run-stage" data-stage={load.stage}>
              {loadStageText(load, slot, contract, t)}
            </p>
            <Track
              segments={[
                { label: t('pp.flTrackInput'), fill: slot.inputDetected ? 1 : 0, pulse: load.stage === 'insert' },
                { label: t('pp.flTrackMotor'), fill: slot.preloaded || slot.postMotorDetected ? 1 : 0, pulse: load.stage === 'preloading' },
                { label: t('pp.flTrackHead'), fill: slot.loaded || slot.headDetected ? 1 : load.stage === 'toHead' ? slot.progress : 0, pulse: false },
                { label: '', fill: load.stage === 'done' ? 1 : 0, pulse: load.stage === 'purging' },
              ]}
            />
            <HotendLine heaterKey={config.heaterKey} />
            {takingLong(load, LOAD_TAKING_LONG_S, now) && <p className="text-sm text-amber-300">{t('pp.flTakingLong')}</p>}
            {load.stage === 'purging' && (
              <div className="flex flex-wrap items-center gap-2">
                {contract.purgeExtraStepsMm.map((mm) => (
                  <Button key={mm} size="xs" variant="outline" onClick={() => void purgeMore(mm)}>
                    {t('pp.flPurgeMore', { mm })}
                  </Button>
                ))}
                <label className="ml-auto flex items-center gap-2 text-sm">
                  <Switch checked={load.keepHot} onCheckedChange={setKeepHot} />
                  {t('pp.flKeepHot')}
                </label>
              </div>
            )}
            {load.stage === 'done' && !load.keepHot && <p className="text-sm text-muted-foreground">{t('pp.flHeaterOff')}</p>}
            {bindNote && (
              <p className="text-sm text-amber-300" data-testid="bind-note">
                {bindNote}
              </p>
            )}
          </>
        )}
      </Guard>
    </DialogFrame>
  );
}

export function UnloadDialog({ slotId, config, contract, inventory, onClose }: SlotDialogProps) {
  const { t } = useTranslation();
  const variables = useMoonraker().status?.saveVariables ?? {};
  const remainingKnown = typeof variables[`spool_${config.spoolNumber}_remaining_g`] === 'number';
  const { run, slot, key, startUnload, stop, retry, close } = useSlotRun(slotId, config, contract);
  const heaterMax = useHeaterMax(config.heaterKey);
  const choice = useMaterialChoice(
    slot.material ?? 'PLA',
    slot.storedTempC !== null ? clampLoadTemp(slot.storedTempC, heaterMax) : defaultLoadTemp({ material: slot.material }, heaterMax),
    heaterMax,
  );
  const now = useNow(5000);
  const unload = run?.mode === 'unload' ? run : null;
  useDialogOpenMark(key, !!unload);

  const { leave, stopAndClose } = dialogExits(close, stop, onClose);

  const stageText = !unload
    ? ''
    : unload.stage === 'error'
      ? unload.errorMsg || t('pp.flUnloadInterrupted')
      : unload.stage === 'heating'
        ? t('pp.flHeatingWait')
        : unload.stage === 'ejecting'
          ? t('pp.flEjecting')
          : t('pp.flUnloaded');
  const stillLoaded = slot.loaded || slot.headDetected === true;
  const footer = !unload ? (
    <Button onClick={() => void startUnload(choice.loadTemp(), inventory?.bound?.code ?? null)} data-testid="run-start">
      {t('pp.flStartUnload')}
    </Button>
  ) : unload.stage === 'heating' || unload.stage === 'ejecting' ? (
    <StopButton onStop={stopAndClose} />
  ) : (
    <EndButtons failed={unload.stage === 'error'} onRetry={retry} onClose={leave} />
  );

  return (
    <DialogFrame title={t('pp.flUnloadTitle', { n: config.spoolNumber || '?' })} onClose={leave} footer={<Guard runExists={!!unload}>{footer}</Guard>}>
      <Guard runExists={!!unload}>
        {!unload ? (
          choice.element
        ) : (
          <>
            <p className={cn('text-base', unload.stage === 'error' && 'text-error')} data-testid="run-stage" data-stage={unload.stage}>
              {stageText}
            </p>
            <Track
              segments={[
                { label: t('pp.flTrackInput'), fill: slot.inputDetected ? 1 : 0, pulse: false },
                { label: t('pp.flTrackMotor'), fill: slot.postMotorDetected ? 1 : 0, pulse: false },
                { label: t('pp.flTrackHead'), fill: slot.headDetected ? 1 : 0, pulse: unload.stage === 'ejecting' && !stillLoaded },
                { label: '', fill: stillLoaded && unload.stage !== 'done' ? 1 : 0, pulse: unload.stage === 'ejecting' && stillLoaded },
              ]}
            />
            <HotendLine heaterKey={config.heaterKey} />
            {takingLong(unload, UNLOAD_TAKING_LONG_S, now) && <p className="text-sm text-amber-300">{t('pp.flTakingLong')}</p>}
            {(unload.stage === 'ejecting' || unload.stage === 'done') && slot.inputDetected === false && <p className="text-sm">{t('pp.flRemoveSpool')}</p>}
            {unload.stage === 'done' && unload.returnCode && inventory && (
              <ReturnToStockForm
                code={unload.returnCode}
                spool={inventory.spools.find((spool) => spool.code === unload.returnCode) ?? null}
                remainingKnown={remainingKnown}
                onReturn={(grams, code) => inventory.returnToStock(grams, code)}
              />
            )}
          </>
        )}
      </Guard>
    </DialogFrame>
  );
}
