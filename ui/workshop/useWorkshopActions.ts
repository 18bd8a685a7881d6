// Running the workshop's actions and direct commands on a printer: each one
// journalled, checked against the printer first where it could hurt a print,
// and reported in the operator's words.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import type { ConfirmOptions } from '../kit/ConfirmDialog';
import type { ProductionOverview } from '../services/printers/fleetModel';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { hubDeviceIdOf, printerTarget } from '../services/printers/endpoint';
import { bedClearRequest, bedFailure, bedProblem, bedTarget, newBedDraft } from '../services/production/bedDraft';
import { clearBed, type Overview } from '../services/production/productionApi';
import { offReason } from '../services/production/tileText';
import { useFleetActions } from '../production/useFleetActions';
import type { Notice as ProductionNotice } from '../services/production/writeErrors';
import { logger } from '../framework/logger';
import { printerRoute } from '../services/printers/routes';
import { actionContext, manualStartAllowed, type ActionContext } from './actions';
import { cancelledFiles, journal, observeStates } from './actionStores';
import { coalesceKey, commandLabel, type DockCommand } from './commands';
import { commandFlow, ending, flowIo, JOB_FLOWS, noticeText, runFlow, startFileFlow, type FlowIo, type FlowResult } from './flows';
import { printerTokens } from './printerIo';
import { countAction } from './storage';
import type { WorkshopDialogsController } from './WorkshopDialogs';
import { accessStatusOf, NOT_PARTICIPATING, type PrinterView } from './viewModel';

export type Notice = NonNullable<ProductionNotice>;

/** The dashboard's printer handlers the workshop's menus call. */
export interface WorkshopHandlers {
  onDiagnostics: (printer: PrinterRecord) => void;
  onDelete: (printer: PrinterRecord) => void;
  onRemoteAccess: (printer: PrinterRecord) => void;
  onPair: (printer: PrinterRecord) => void;
  onAutoFix: (printer: PrinterRecord) => void;
  onRename: (printer: PrinterRecord) => void;
  /** The printer model dialog of a local printer the hub does not know. */
  onLocalModel: (printer: PrinterRecord) => void;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
}

/** The model key the printer's record holds. */
const storedModelKey = (record: PrinterRecord): string | null => {
  const key = record.source === 'local' ? record.catalogModelKey : record.printer_model_key;
  return typeof key === 'string' && key !== '' ? key : null;
};

type Files = Pick<ActionContext, 'hasFile' | 'hasCancelledFile' | 'holdsRepeat'>;
const NO_FILES: Files = { hasFile: false, hasCancelledFile: false, holdsRepeat: false };

/** The action context of a view: its record, the overview and what is remembered about its files. */
export function viewContext(view: PrinterView, record: PrinterRecord | null, overview: ProductionOverview | null, wantsOverview: boolean, files: Files = NO_FILES): ActionContext {
  return actionContext(
    {
      state: view.state,
      reasonKey: view.reasonKey,
      isLocal: record?.source === 'local',
      deviceId: record ? hubDeviceIdOf(record) : null,
      accessStatus: record ? accessStatusOf(record) : undefined,
      overview,
      wantsOverview,
      queueNames: new Map(
        (overview?.queues ?? []).flatMap((q: { queue_id: string | number; name?: unknown }) => (typeof q.name === 'string' ? [[String(q.queue_id), q.name] as const] : [])),
      ),
    },
    files,
  );
}

export interface WorkshopActionOptions {
  token: string | null;
  printers: readonly PrinterRecord[];
  views: readonly PrinterView[];
  overview: Overview | null;
  wantsOverview: boolean;
  dialogs: WorkshopDialogsController;
  handlers: WorkshopHandlers;
  /** Refreshes the printer list, the pings and the overview. */
  onChanged: () => void;
}

const UNREACHABLE = { outcome: 'refused', refusal: 'unreachable', message: null, ms: 0 } as const;
const NAVIGATING = new Set(['open', 'whatHappened', 'moveAxes', 'console']);
const RESTARTS = new Set(['recancel', 'repeat', 'restartFile']);
const HANDLED = { fix: 'onAutoFix', diagnostics: 'onDiagnostics', delete: 'onDelete', remoteAccess: 'onRemoteAccess', pair: 'onPair', rename: 'onRename' } as const;

export function useWorkshopActions(options: WorkshopActionOptions) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [notices, setNotices] = useState<ReadonlyMap<string, Notice>>(new Map());
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const latest = useRef(options);
  latest.current = options;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const busyKeys = useRef(new Set<string>());
  // Per coalescing key: present while a command runs, with the command waiting behind it.
  const inFlight = useRef(new Map<string, DockCommand | null>());

  useEffect(() => {
    observeStates(options.views.map((v) => [v.id, v.state === 'muted' && v.reasonKey === NOT_PARTICIPATING ? 'not_participating' : v.state] as const));
  }, [options.views]);

  const notify = useCallback((id: string, notice: Notice | null) => {
    if (!mounted.current) return;
    setNotices((current) => {
      if (!notice && !current.has(id)) return current;
      const next = new Map(current);
      if (notice) next.set(id, notice);
      else next.delete(id);
      return next;
    });
  }, []);
  const message = (tone: Notice['tone'], text: string): Notice => ({ kind: 'message', tone, text });

  const recordOf = (id: string) => latest.current.printers.find((p) => String(p.id) === id) ?? null;
  const deviceOf = (record: PrinterRecord | null) => {
    const deviceId = record ? hubDeviceIdOf(record) : null;
    return deviceId === null ? null : (latest.current.overview?.devices?.find((d) => d.device_id === deviceId) ?? null);
  };
  const contextOf = (view: PrinterView) => viewContext(view, recordOf(view.id), latest.current.overview, latest.current.wantsOverview);
  const failed = (view: PrinterView) => message('error', t('production.fleet.tile.notCarried', { name: view.name }));

  const productionWrites = useFleetActions({
    token: options.token ?? '',
    printers: options.printers as PrinterRecord[],
    onChanged: () => latest.current.onChanged(),
    onRefusal: (deviceId, notice) => {
      const record = latest.current.printers.find((p) => hubDeviceIdOf(p) === deviceId);
      if (record && notice) notify(String(record.id), notice);
    },
  });

  const withBusy = async (key: string, work: () => Promise<void>) => {
    if (busyKeys.current.has(key)) return;
    busyKeys.current.add(key);
    setBusy(new Set([...busyKeys.current].map((k) => k.split(':cancel')[0]!)));
    try {
      await work();
    } finally {
      busyKeys.current.delete(key);
      if (mounted.current) setBusy(new Set([...busyKeys.current].map((k) => k.split(':cancel')[0]!)));
    }
  };

  /** Runs a flow as one journal entry and shows what came of it; an action also clears the notice first and refreshes after. */
  const journalled = async (view: PrinterView, label: string, flow: (io: FlowIo) => Promise<FlowResult>, isAction = true) => {
    if (isAction) notify(view.id, null);
    const entry = journal.start(view.id, label);
    const record = recordOf(view.id);
    const target = record ? printerTarget(record) : null;
    try {
      const result: FlowResult = target
        ? await flow(
            flowIo(
              target,
              printerTokens(record!, () => latest.current.token),
            ),
          )
        : { notice: null, traced: UNREACHABLE };
      const end = ending(result, view.name, t);
      journal.end(entry, end.phase, end.note);
      if (end.shown) notify(view.id, message(end.shown.tone, end.shown.text));
      if (result.openPage && record && mounted.current) navigate(printerRoute(record));
    } catch (error) {
      logger.error(isAction ? `[workshop] действие принтера ${view.id} сорвалось:` : `[workshop] команда принтера ${view.id} сорвалась:`, error);
      journal.end(entry, 'refused', failed(view).text);
      notify(view.id, failed(view));
    }
    if (isAction) latest.current.onChanged();
  };

  const confirmBed = async (view: PrinterView, record: PrinterRecord) => {
    notify(view.id, null);
    const device = deviceOf(record);
    const token = latest.current.token;
    if (!device || !token) {
      notify(view.id, message('warning', noticeText('printerGone', view.name, t)));
      return;
    }
    const target = bedTarget(device, view.name);
    const draft = { ...newBedDraft(target), verdict: 'good' as const };
    if (target.sensorSlots === null || bedProblem(target, draft) !== null) {
      latest.current.dialogs.openBed(target);
      return;
    }
    try {
      await clearBed(token, device.device_id, bedClearRequest(target, draft));
    } catch (error) {
      logger.warn(`[workshop] стол принтера ${view.id} не подтверждён:`, error);
      const refusal = bedFailure(error, t);
      if (refusal.needsSlots) latest.current.dialogs.openBed({ ...target, needsSlots: true });
      else if (refusal.notice) notify(view.id, refusal.notice);
    }
    latest.current.onChanged();
  };

  const toggleParticipation = async (view: PrinterView, record: PrinterRecord, on: boolean) => {
    const device = deviceOf(record);
    if (!device) return;
    if (!on) {
      const lease = latest.current.overview?.leases.find((l) => l.device_id === device.device_id);
      const reason = offReason(view.state === 'printing' || view.state === 'paused', lease, device);
      if (reason) {
        const consent = await latest.current.handlers.confirm({
          title: t('production.fleet.menu.offTitle', { name: view.name }),
          message: t(reason === 'printing' ? 'production.fleet.menu.offPrinting' : 'production.fleet.menu.offBed'),
          confirmLabel: t('production.fleet.menu.takeOut'),
          danger: false,
        });
        if (!consent) return;
      }
    }
    notify(view.id, null);
    await productionWrites.setParticipation(device.device_id, on);
  };

  const run = async (actionId: string, view: PrinterView, opts: { isFault?: boolean } = {}) => {
    const record = recordOf(view.id);
    if (!record) {
      notify(view.id, message('warning', noticeText('printerGone', view.name, t)));
      return;
    }
    countAction(actionId);
    if (NAVIGATING.has(actionId)) {
      navigate(printerRoute(record, actionId === 'console' ? 'console' : null));
      return;
    }
    const ctx = contextOf(view);
    if (RESTARTS.has(actionId) && !manualStartAllowed(ctx)) {
      notify(view.id, message('warning', noticeText('serverGivesWork', view.name, t)));
      return;
    }
    if (JOB_FLOWS.has(actionId)) {
      if ((actionId === 'zUp' || actionId === 'zDown') && view.state !== 'printing') return;
      if (actionId === 'restart' && view.state !== 'error' && !opts.isFault) return;
      const key = actionId === 'cancel' || actionId === 'recancel' ? `${view.id}:cancel` : view.id;
      await withBusy(key, () =>
        journalled(view, t(`workshop.commands.actions.${actionId}`), (io) =>
          runFlow(actionId, io, { printerId: view.id, liveFile: view.live.filename ?? null, files: cancelledFiles }),
        ),
      );
      return;
    }
    try {
      if (actionId.startsWith('queue:')) {
        const deviceId = hubDeviceIdOf(record);
        const queue = ctx.queues.find((q) => `queue:${q.id}` === actionId);
        if (deviceId === null || !queue) return;
        notify(view.id, null);
        await productionWrites.setMembership(String(queue.id), deviceId, !queue.member);
      } else if (actionId === 'good') {
        await withBusy(view.id, () => confirmBed(view, record));
      } else if (actionId === 'scrap') {
        const device = deviceOf(record);
        if (device) latest.current.dialogs.openBed(bedTarget(device, view.name));
      } else if (actionId === 'newPrint') {
        if (manualStartAllowed(ctx)) navigate(printerRoute(record, 'files'));
        else latest.current.dialogs.openPrint();
      } else if (actionId === 'model') {
        const deviceId = hubDeviceIdOf(record);
        if (deviceId === null) latest.current.handlers.onLocalModel(record);
        else latest.current.dialogs.openDeviceModel(deviceId, deviceOf(record)?.printer_model_key ?? storedModelKey(record));
      } else if (actionId === 'enable') {
        await toggleParticipation(view, record, true);
      } else if (actionId === 'participation') {
        await toggleParticipation(view, record, !ctx.participating);
      } else if (actionId in HANDLED) {
        latest.current.handlers[HANDLED[actionId as keyof typeof HANDLED]](record);
      }
    } catch (error) {
      logger.error(`[workshop] действие принтера ${view.id} сорвалось:`, error);
      notify(view.id, failed(view));
    }
  };

  const send = async (command: DockCommand, view: PrinterView): Promise<void> => {
    if (!recordOf(view.id)) {
      notify(view.id, message('warning', noticeText('printerGone', view.name, t)));
      return;
    }
    if (command.kind === 'z' && view.state !== 'printing') return;
    const waiting = inFlight.current;
    if (command.kind === 'heaters' || command.kind === 'cooldown') {
      for (const key of waiting.keys()) if (key.startsWith(`${view.id}:heater:`)) waiting.set(key, null);
    }
    const coalesced = coalesceKey(command);
    const key = `${view.id}:${coalesced ?? command.kind}`;
    if (waiting.has(key)) {
      if (coalesced) waiting.set(key, command);
      return;
    }
    waiting.set(key, null);
    try {
      await journalled(view, commandLabel(command, t), (io) => commandFlow(command, io), false);
    } finally {
      const next = waiting.get(key);
      waiting.delete(key);
      if (next) await send(next, view);
    }
  };

  const startFile = async (fileName: string, view: PrinterView) => {
    if (!recordOf(view.id)) {
      notify(view.id, message('warning', noticeText('printerGone', view.name, t)));
      return;
    }
    const allowed = manualStartAllowed(contextOf(view));
    await withBusy(view.id, () => journalled(view, t('workshop.commands.startFile', { file: fileName }), (io) => startFileFlow(fileName, io, allowed)));
  };

  const clearNotice = useCallback((id: string) => notify(id, null), [notify]);
  return { run, send, startFile, notices, clearNotice, busy };
}
