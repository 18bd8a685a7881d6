// The production page's "Print" dialog: one G-code file becomes a production
// order, with the printers that fit it and which of those are free now.
import { FolderOpen, Library, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { usePrinterContext } from '../../services/printers';
import { Button } from '../../kit/Button';
import { DayField } from '../../kit/controls/DayField';
import { Dialog, DialogBody, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../kit/Dialog';
import { Spinner } from '../../kit/Spinner';
import { logger } from '../../framework/logger';
import { discardStage, inspectGcodeFile, pickGcodeFile, stageDroppedFile } from '../../services/gcode/staging';
import { describeLibraryFile, uploadGcodeAsset } from '../../services/gcode/client';
import { useGcodeLibrary } from '../library/useGcodeLibrary';
import { catalogModelName, matchCatalogModel } from '../../services/gcode/toolpath/matcher';
import { candidatesOf } from './candidates';
import { usePrinterCatalog } from './catalog';
import { fleetEtaLabel } from '../../services/printers/fleetModel';
import { dueDateToIso, orderNameFromFile, placeProductionOrder, PrintJobInvalid, type FlowStage, type PrintJobField } from '../../services/production/orderFlow';
import { createOrder, getOverview, type ProductionDevice } from '../../services/production/productionApi';
import type { PrintSeed } from '../../services/production/printRequests';
import { writeErrorNotice, type Notice } from '../../services/production/writeErrors';
import { Unavailable } from '../../services/hub/errors';
import { blockerOf, hintOf, loadedMaterials, parseQuantity, printerFit, sortFits, suggestMaterial, tickedCompatible, type Blocker, type PrintFile } from './dialogModel';
import { PrintFileOwner, type FileState } from './fileOwner';
import { formatNumber } from '../../kit';

export interface PrintDialogProps {
  seed: PrintSeed | null;
  token: string | null;
  onClose: () => void;
  onDone: (report: { describeFailed: boolean }) => void;
  onBusyChange: (busy: boolean) => void;
}

const SUMMARY_DELAY_MS = 700;
const NOTICE_LOOK = {
  warning: 'border border-amber-500/30 bg-amber-500/10 text-accent-amber',
  error: 'border border-red-500/30 bg-red-500/10 text-error',
};
const lastComponent = (path: string) => path.split(/[/\\]/).pop() ?? path;

/** Scrolls the first field marked invalid or as a problem into view and focuses it when it is a text field. */
export function focusFirstProblem(container: HTMLElement | null, attribute: string): void {
  const element = container?.querySelector<HTMLElement>(`[aria-invalid="true"], [${attribute}]`);
  if (!element) return;
  element.scrollIntoView?.({ block: 'nearest' });
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) element.focus();
}

function useOverview(token: string | null) {
  const [state, setState] = useState<{ loading: boolean; devices: ProductionDevice[] | null }>({ loading: true, devices: null });
  useEffect(() => {
    let current = true;
    const read = token ? getOverview(token) : Promise.resolve(Unavailable);
    read
      .then((overview) => current && setState({ loading: false, devices: overview === Unavailable ? null : overview.devices }))
      .catch((error) => {
        logger.warn('[print] сводка не прочиталась:', error);
        if (current) setState({ loading: false, devices: null });
      });
    return () => {
      current = false;
    };
  }, [token]);
  return state;
}

export function PrintDialog({ seed, token, onClose, onDone, onBusyChange }: PrintDialogProps) {
  const { t, i18n } = useTranslation();
  const { printers } = usePrinterContext();
  const { index } = usePrinterCatalog();
  const overview = useOverview(token);
  const library = useGcodeLibrary(token);
  const form = useRef<HTMLFormElement>(null);
  const quantityInput = useRef<HTMLInputElement>(null);

  const [file, setFile] = useState<{ state: FileState; generation: number }>({ state: { kind: 'none' }, generation: 0 });
  const owner = useMemo(() => new PrintFileOwner({ discardStage, inspect: inspectGcodeFile, onChange: (state, generation) => setFile({ state, generation }) }), []);
  const [userModel, setUserModel] = useState<{ key: string; generation: number } | null>(null);
  const [quantity, setQuantity] = useState('1');
  const [editedMaterial, setEditedMaterial] = useState<{ text: string; generation: number } | null>(null);
  const [due, setDue] = useState('');
  const [mode, setMode] = useState<'any' | 'chosen'>('any');
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const [attempts, setAttempts] = useState(0);
  const [sending, setSending] = useState(false);
  const [done, setDone] = useState(false);
  const [stage, setStage] = useState<FlowStage | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [rejected, setRejected] = useState<{ field: PrintJobField; generation: number } | null>(null);
  const [waitNote, setWaitNote] = useState<'file' | 'summary' | null>(null);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const appliedNonce = useRef<number | null>(null);
  const busy = sending || done;

  useEffect(() => onBusyChange(sending), [sending, onBusyChange]);
  // The staged file goes with the dialog, after any send has ended.
  useEffect(() => () => owner.clear(), [owner]);

  const loadBrowserFile = useCallback(
    (browserFile: File) =>
      void owner.load(browserFile.name, async () => {
        const staged = await stageDroppedFile(browserFile);
        return { path: staged.path, stageId: staged.id };
      }),
    [owner],
  );

  useEffect(() => {
    if (!seed || busy || appliedNonce.current === seed.nonce) return;
    appliedNonce.current = seed.nonce;
    if (seed.file) loadBrowserFile(seed.file);
    else if (seed.asset) owner.pickLibrary(seed.asset);
    if (seed.file || seed.asset) setTimeout(() => quantityInput.current?.select(), 0);
  }, [seed, busy, owner, loadBrowserFile]);

  const generation = file.generation;
  const printFile: PrintFile | null = file.state.kind === 'disk' || file.state.kind === 'library' ? file.state : null;
  const rawModel = file.state.kind === 'disk' ? file.state.header.printer_model : null;
  const fileModel = file.state.kind === 'disk' ? matchCatalogModel(rawModel, index) : file.state.kind === 'library' ? file.state.asset.printer_model_key : null;
  const model = fileModel ?? (userModel && userModel.generation === generation ? userModel.key : null);
  const modelSource: 'file' | 'user' = !fileModel
    ? 'user'
    : file.state.kind === 'disk'
      ? 'file'
      : file.state.kind === 'library' && file.state.asset.printer_model_source === 'file'
        ? 'file'
        : 'user';
  const devices = overview.devices;
  const suggestion = useMemo(() => suggestMaterial(printFile, model, devices), [printFile, model, devices]);
  const material = editedMaterial && editedMaterial.generation === generation ? editedMaterial.text : suggestion;
  const materialEdited = editedMaterial !== null && editedMaterial.generation === generation;

  const candidates = useMemo(() => candidatesOf(printers), [printers]);
  const fits = useMemo(
    () => sortFits(candidates.map((c) => printerFit(c, model, catalogModelName(model, index), material, devices))),
    [candidates, model, index, material, devices],
  );
  const countedTicks = tickedCompatible(fits, ticked);
  const blocker: Blocker | null = blockerOf({ file: printFile, model, quantity, material, mode, tickedCount: countedTicks.length });
  const waiting: 'file' | 'summary' | null = file.state.kind === 'reading' ? 'file' : printFile && overview.loading && !materialEdited ? 'summary' : null;
  useEffect(() => {
    if (!waiting) setWaitNote(null);
  }, [waiting]);

  const hint = hintOf({ overviewLoading: overview.loading, devicesKnown: devices !== null, hasFile: printFile !== null, model, material, mode, fits, ticked });
  const fitText =
    hint.kind === 'summary' ? `${t('printFiles.print.hint.fit', { n: hint.ready, m: hint.considered })} · ${t('printFiles.print.hint.freeNow', { k: hint.free })}` : null;
  const liveText =
    hint.kind === 'summary'
      ? `${t('printFiles.print.hint.fit', { n: hint.ready, m: hint.considered })}, ${t('printFiles.print.hint.freeNow', { k: hint.free })}${hint.waitKey ? `. ${t(hint.waitKey)}` : ''}`
      : '';
  const [announced, setAnnounced] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setAnnounced(liveText), SUMMARY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [liveText]);

  const shownRejection = rejected && rejected.generation === generation ? rejected.field : null;
  const shownBlocker = attempts > 0 ? blocker : null;
  const problem = shownBlocker ?? (shownRejection === 'name' ? 'name' : shownRejection);
  useEffect(() => {
    if (attempts > 0 || notice) focusFirstProblem(form.current, 'data-problem');
  }, [attempts, notice, shownRejection]);

  const submit = async () => {
    if (waiting) {
      setWaitNote(waiting);
      return;
    }
    setAttempts((n) => n + 1);
    if (blocker || !printFile || !model || sending || done) return;
    const count = parseQuantity(quantity);
    if (count === null) return;
    setNotice(null);
    setRejected(null);
    setSending(true);
    let describeFailed = false;
    const run = placeProductionOrder(
      {
        file: printFile,
        name: orderNameFromFile(printFile),
        quantity: count,
        material: material.trim(),
        dueAt: dueDateToIso(due),
        modelKey: model,
        modelSource,
        deviceIds: mode === 'chosen' ? countedTicks : [],
      },
      {
        upload: (path) => uploadGcodeAsset(path, token ?? ''),
        describe: (sha256, parameters) => describeLibraryFile(token, sha256, parameters),
        order: (body) => createOrder(token ?? '', body),
        onStage: setStage,
        onDescribeFailed: (error) => {
          describeFailed = true;
          logger.warn('[print] описание файла не легло, заказ ставится:', error);
        },
      },
    );
    try {
      await owner.send(run);
      setDone(true);
      onDone({ describeFailed });
    } catch (error) {
      if (error instanceof PrintJobInvalid) setRejected({ field: error.field, generation });
      else {
        logger.error('[print] заказ не поставлен:', error);
        setNotice(writeErrorNotice(error, t, 'production.writeFailed'));
      }
    } finally {
      setSending(false);
      setStage(null);
    }
  };

  const onFormKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && !event.nativeEvent.isComposing && event.target instanceof HTMLInputElement && event.target.type !== 'checkbox' && event.target.type !== 'radio') {
      event.preventDefault();
      void submit();
    }
  };

  const chooseOnDisk = async () => {
    const before = owner.current;
    let path: string | null;
    try {
      path = await pickGcodeFile();
    } catch (error) {
      logger.warn('[print] диалог выбора файла не открылся:', error);
      return;
    }
    if (path === null || owner.current !== before) return;
    const chosen = path;
    void owner.load(lastComponent(chosen), async () => ({ path: chosen, stageId: null }));
  };

  const header = file.state.kind === 'disk' ? file.state.header : null;
  const asset = file.state.kind === 'library' ? file.state.asset : null;
  const badges = [
    (header?.nozzle_mm ?? asset?.nozzle_mm) != null ? t('printFiles.print.nozzle', { v: header?.nozzle_mm ?? asset?.nozzle_mm }) : null,
    (header?.layer_height_mm ?? asset?.layer_height_mm) != null ? t('printFiles.print.layer', { v: header?.layer_height_mm ?? asset?.layer_height_mm }) : null,
    (header?.est_grams ?? asset?.est_grams) != null ? t('printFiles.print.grams', { g: formatNumber(header?.est_grams ?? asset?.est_grams ?? 0, 1, i18n.language) }) : null,
    (header?.est_print_secs ?? asset?.est_print_secs) != null ? `≈ ${fleetEtaLabel(header?.est_print_secs ?? asset?.est_print_secs ?? 0, t)}` : null,
    (header?.filament_type ?? asset?.slicer_material) || null,
  ].filter((b): b is string => !!b);
  const reasonText = (fit: (typeof fits)[number]) => {
    const r = fit.reason;
    if (!r) return null;
    if (r.kind === 'model') return t('printFiles.print.reason.model', { model: r.fileModel });
    if (r.kind === 'material') return `${t('printFiles.print.reason.material', { loaded: r.loaded })}${r.declared ? ` (${t('printFiles.print.operatorsWord')})` : ''}`;
    return t(`printFiles.print.reason.${r.kind}`);
  };
  const materials = loadedMaterials(fits, devices);

  return (
    <Dialog open onOpenChange={(open) => !open && !sending && onClose()}>
      <DialogContent
        size="lg"
        data-testid="print-dialog"
        onEscapeKeyDown={(event) => sending && event.preventDefault()}
        onInteractOutside={(event) => sending && event.preventDefault()}
        className={sending ? '[&>button.absolute]:hidden' : undefined}
      >
        <DialogHeader>
          <DialogTitle>{t('printFiles.print.title')}</DialogTitle>
          <DialogDescription>{t('printFiles.print.description')}</DialogDescription>
        </DialogHeader>
        <form
          ref={form}
          noValidate
          onSubmit={(event: FormEvent) => {
            event.preventDefault();
            void submit();
          }}
          onKeyDown={onFormKey}
        >
          <DialogBody className="flex max-h-[65vh] flex-col gap-4 overflow-y-auto">
            <fieldset disabled={busy} className="flex flex-col gap-2">
              <legend className="mb-1 text-sm font-semibold">{t('printFiles.print.file')}</legend>
              {file.state.kind === 'reading' && (
                <p className="flex items-center gap-2 text-sm" data-testid="print-reading">
                  <Spinner size="sm" /> {t('printFiles.print.reading', { name: file.state.name })}
                </p>
              )}
              {file.state.kind === 'failed' && (
                <p role="alert" className="rounded-[10px] border border-red-500/30 bg-red-500/10 px-3 py-2 text-sm text-error">
                  {t('printFiles.print.readFailed', { name: file.state.name })}
                </p>
              )}
              {printFile && (
                <div className="flex flex-col gap-1.5 rounded-[12px] bg-white/[0.04] p-3" data-testid="print-file-card" data-problem={problem === 'model' ? '' : undefined}>
                  <div className="flex items-center gap-2">
                    <span className="min-w-0 flex-1 truncate font-medium">{header?.file_name ?? asset?.filename}</span>
                    <Button
                      type="button"
                      variant="ghost"
                      size="icon-xs"
                      aria-label={t('printFiles.print.anotherFile')}
                      title={t('printFiles.print.anotherFile')}
                      onClick={() => owner.clear()}
                    >
                      <X className="h-4 w-4" />
                    </Button>
                  </div>
                  {fileModel ? (
                    <p className="text-sm">{t('printFiles.print.model', { model: catalogModelName(fileModel, index) })}</p>
                  ) : (
                    <>
                      <p className="text-sm text-accent-amber">{rawModel ? t('printFiles.print.unknownModel', { raw: rawModel }) : t('printFiles.print.noModel')}</p>
                      <label className="flex flex-col gap-1 text-sm">
                        {t('printFiles.print.chooseModel')}
                        <select
                          className="h-9 rounded-[10px] border border-white/10 bg-black/30 px-2"
                          value={model ?? ''}
                          aria-invalid={problem === 'model'}
                          onChange={(event) => setUserModel({ key: event.target.value, generation })}
                          data-testid="print-model-picker"
                        >
                          <option value="" disabled />
                          {(index?.models ?? []).map((m) => (
                            <option key={m.key} value={m.key}>
                              {m.name}
                            </option>
                          ))}
                        </select>
                      </label>
                    </>
                  )}
                  {badges.length > 0 && (
                    <div className="flex flex-wrap gap-1.5">
                      {badges.map((badge) => (
                        <span key={badge} className="rounded-full border border-white/15 px-2 py-0.5 text-xs">
                          {badge}
                        </span>
                      ))}
                    </div>
                  )}
                </div>
              )}
              {(file.state.kind === 'none' || file.state.kind === 'failed') && (
                <div className="flex flex-wrap items-center gap-2" data-problem={problem === 'file' ? '' : undefined}>
                  <Button type="button" variant="tint-blue" size="compact" onClick={() => void chooseOnDisk()}>
                    <FolderOpen className="h-4 w-4" /> {t('printFiles.print.chooseOnDisk')}
                  </Button>
                  <Button type="button" variant="tint-purple" size="compact" aria-expanded={libraryOpen} onClick={() => setLibraryOpen((v) => !v)}>
                    <Library className="h-4 w-4" /> {t('printFiles.print.fromLibrary')}
                  </Button>
                  <span className="text-xs text-muted-foreground">{t('printFiles.print.dropHint')}</span>
                </div>
              )}
              {libraryOpen && (file.state.kind === 'none' || file.state.kind === 'failed') && (
                <div className="max-h-48 overflow-y-auto rounded-[10px] bg-black/20 p-2 text-sm" data-testid="print-library">
                  {library.view.kind === 'loading' && <p>{t('printFiles.library.loading')}</p>}
                  {library.view.kind === 'forbidden' && <p>{t('printFiles.library.forbidden')}</p>}
                  {library.view.kind === 'unavailable' && <p>{t('printFiles.library.unavailable')}</p>}
                  {library.view.kind === 'ready' && library.view.files.length === 0 && <p>{t('printFiles.library.empty')}</p>}
                  {library.view.kind === 'ready' &&
                    library.view.files.map((item) => (
                      <button
                        key={item.sha256}
                        type="button"
                        className="flex w-full justify-between gap-2 rounded-[8px] px-2 py-1.5 text-left hover:bg-white/5"
                        onClick={() => {
                          setLibraryOpen(false);
                          owner.pickLibrary(item);
                        }}
                      >
                        <span className="truncate">{item.filename}</span>
                        {item.printer_model_key && <span className="text-muted-foreground">{catalogModelName(item.printer_model_key, index)}</span>}
                      </button>
                    ))}
                </div>
              )}
            </fieldset>

            <fieldset disabled={busy} className="grid grid-cols-3 gap-3">
              <label className="flex flex-col gap-1 text-sm">
                <span className="font-semibold">{t('printFiles.print.quantity')}</span>
                <input
                  ref={quantityInput}
                  value={quantity}
                  inputMode="numeric"
                  onChange={(event) => setQuantity(event.target.value)}
                  aria-invalid={problem === 'quantity'}
                  className="h-9 rounded-[10px] border border-white/10 bg-black/30 px-2 aria-[invalid=true]:border-red-500/60"
                  data-testid="print-quantity"
                />
                {problem === 'quantity' && <span className="text-xs text-error">{t('printFiles.print.blocker.quantity')}</span>}
              </label>
              <label className="flex flex-col gap-1 text-sm">
                <span className="font-semibold">{t('printFiles.print.material')}</span>
                <input
                  value={material}
                  onChange={(event) => setEditedMaterial({ text: event.target.value, generation })}
                  aria-invalid={problem === 'material'}
                  className="h-9 rounded-[10px] border border-white/10 bg-black/30 px-2 aria-[invalid=true]:border-red-500/60"
                  data-testid="print-material"
                />
                {problem === 'material' && <span className="text-xs text-error">{t('printFiles.print.blocker.material')}</span>}
              </label>
              <DayField
                label={t('printFiles.print.due')}
                value={due}
                onChange={setDue}
                locale={i18n.language}
                placeholder={t('printFiles.print.duePlaceholder')}
                clearLabel={t('common.clear')}
              />
              {materials.length > 0 && (
                <div className="col-span-3 flex flex-wrap items-center gap-1.5 text-xs">
                  <span className="text-muted-foreground">{t('printFiles.print.loaded')}</span>
                  {materials.map((m) => (
                    <Button
                      key={m.spelling}
                      type="button"
                      size="xs"
                      variant={m.spelling === material.trim() ? 'tint-purple' : 'ghost'}
                      aria-pressed={m.spelling === material.trim()}
                      onClick={() => setEditedMaterial({ text: m.spelling, generation })}
                    >
                      {m.spelling}
                      {m.declared && <span className="text-muted-foreground"> ({t('printFiles.print.operatorsWord')})</span>}
                    </Button>
                  ))}
                </div>
              )}
            </fieldset>

            <fieldset disabled={busy} className="flex flex-col gap-2" data-problem={problem === 'printers' ? '' : undefined}>
              <legend className="mb-1 text-sm font-semibold">{t('printFiles.print.where')}</legend>
              <div className="flex gap-4 text-sm" role="radiogroup">
                {(['any', 'chosen'] as const).map((value) => (
                  <label key={value} className="flex items-center gap-2">
                    <input type="radio" name="print-where" checked={mode === value} onChange={() => setMode(value)} />
                    {t(`printFiles.print.${value}`)}
                  </label>
                ))}
              </div>
              <div className="text-sm" data-testid="print-hint">
                {hint.kind === 'text' ? (
                  <span className="text-muted-foreground">{t(hint.key)}</span>
                ) : (
                  <>
                    <span>{fitText}</span>
                    {hint.waitKey && <span className="block text-accent-amber">{t(hint.waitKey)}</span>}
                  </>
                )}
              </div>
              <div className="sr-only" aria-live="polite">
                {announced}
              </div>
              {problem === 'printers' && <span className="text-xs text-error">{t('printFiles.print.blocker.printers')}</span>}
              {fits.length === 0 ? (
                <p className="text-sm text-muted-foreground">{t('printFiles.print.noPrinters')}</p>
              ) : (
                <ul className="flex max-h-48 flex-col gap-1 overflow-y-auto" data-testid="print-printers">
                  {fits.map((fit) => (
                    <li
                      key={fit.deviceId}
                      className="flex items-center gap-2 rounded-[8px] bg-white/[0.03] px-2 py-1.5 text-sm"
                      data-testid="print-printer"
                      data-compatible={fit.compatible}
                    >
                      {mode === 'chosen' && (
                        <input
                          type="checkbox"
                          disabled={!fit.compatible}
                          checked={ticked.has(fit.deviceId)}
                          onChange={(event) =>
                            setTicked((set) => {
                              const next = new Set(set);
                              if (event.target.checked) next.add(fit.deviceId);
                              else next.delete(fit.deviceId);
                              return next;
                            })
                          }
                          aria-label={fit.name}
                        />
                      )}
                      <span className="min-w-0 flex-1 truncate">{fit.name}</span>
                      <span className={`text-xs ${!fit.reason && fit.readyNow && !fit.busy ? 'text-success' : 'text-muted-foreground'}`}>
                        {reasonText(fit) ?? (fit.readyNow ? t(fit.busy ? 'printFiles.print.printing' : 'printFiles.print.free') : '')}
                      </span>
                    </li>
                  ))}
                </ul>
              )}
            </fieldset>

            {problem && problem !== 'quantity' && problem !== 'material' && (
              <p className="text-sm text-error" data-problem="" data-testid="print-blocker">
                {t(`printFiles.print.blocker.${problem}`)}
              </p>
            )}
            {waitNote && (
              <p className="text-sm text-accent-amber" data-testid="print-wait">
                {t(waitNote === 'file' ? 'printFiles.print.waitFile' : 'printFiles.print.waitSummary')}
              </p>
            )}
            {notice && (
              <p
                role="alert"
                data-problem=""
                className={`rounded-[10px] px-3 py-2 text-sm ${NOTICE_LOOK[notice.tone === 'warning' ? 'warning' : 'error']}`}
                data-testid="print-notice"
              >
                {notice.text}
              </p>
            )}
          </DialogBody>
          <DialogFooter>
            <Button type="button" variant="secondary" size="compact" disabled={sending} onClick={onClose}>
              {t('printFiles.print.cancel')}
            </Button>
            <Button type="submit" size="compact" disabled={waiting !== null || busy} data-testid="print-submit">
              {waiting || sending ? <Spinner size="sm" /> : null}
              {sending && stage
                ? t(`printFiles.print.stage.${stage}`)
                : waiting === 'file'
                  ? t('printFiles.print.readingFile')
                  : waiting === 'summary'
                    ? t('printFiles.print.checkingMaterial')
                    : t('printFiles.print.submit')}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
