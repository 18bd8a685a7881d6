// Running the workshop's actions and direct commands on a printer, with the
// notices that report what went wrong in the operator's words.
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import type { PrinterRecord } from '../fleet/printerRecord';
import type { ProductionOverview } from '../fleet/fleetModel';
import { hubDeviceIdOf, printerTarget } from '../printer/endpoint';
import {
  firmwareRestart, LONG_COMMAND_TIMEOUT, printAction, readPrintStats, runGcode, type CommandResult,
} from '../production/printerCommands';
import { printerRoute } from '../shell/printerRoutes';
import { coalesceKey, commandGcode, LONG_COMMANDS, mustBeIdle, type DockCommand } from './commands';
import { printerTokens } from './printerIo';
import { countAction } from './storage';
import { actionContext, actionItems, type ActionItem } from './actions';
import { accessStatusOf, type PrinterView } from './viewModel';

export interface Notice {
  tone: 'error' | 'warning';
  text: string;
}

/** The actions this page runs itself. */
export const RUNNABLE = new Set(['pause', 'resume', 'cancel', 'recancel', 'restart', 'zUp', 'zDown', 'open', 'diagnostics']);

/** The items this page can run, submenus kept when any of their items can. */
export function runnableItems(items: readonly ActionItem[]): ActionItem[] {
  return items.flatMap((item) => {
    if (RUNNABLE.has(item.id)) return [item];
    const children = item.children ? runnableItems(item.children) : [];
    return children.length ? [{ ...item, children }] : [];
  });
}

/** The actions a printer offers now, by its view, record and the production overview. */
export function viewActions(view: PrinterView, record: PrinterRecord | null, overview: ProductionOverview | null, wantsOverview: boolean, isFault = false): ActionItem[] {
  const ctx = actionContext(
    { state: view.state, reasonKey: view.reasonKey, isLocal: record?.source === 'local', deviceId: record ? hubDeviceIdOf(record) : null, accessStatus: record ? accessStatusOf(record) : undefined, overview, wantsOverview },
    { hasFile: false, hasCancelledFile: false, holdsRepeat: false },
  );
  return runnableItems(actionItems(isFault ? { ...ctx, state: 'error' } : ctx));
}

const BUSY_STATES = new Set(['printing', 'paused']);

export function useWorkshopActions(printers: readonly PrinterRecord[], token: string | null, onDiagnostics: (printer: PrinterRecord) => void) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [notices, setNotices] = useState<Map<string, Notice>>(new Map());
  const [busy, setBusy] = useState<Set<string>>(new Set());
  const latest = useRef({ printers, token });
  latest.current = { printers, token };
  const running = useRef(new Map<string, DockCommand | null>());

  const notify = useCallback((id: string, notice: Notice | null) => {
    setNotices((current) => {
      const next = new Map(current);
      if (notice) next.set(id, notice);
      else next.delete(id);
      return next;
    });
  }, []);

  const recordOf = (view: PrinterView) => latest.current.printers.find((p) => String(p.id) === view.id) ?? null;

  const report = useCallback(
    (view: PrinterView, result: CommandResult) => {
      if (result.outcome === 'sent') return;
      if (result.outcome === 'unknown') {
        notify(view.id, { tone: 'warning', text: t('workshop.actions.notice.checkPrinter', { name: view.name }) });
        return;
      }
      const reason =
        result.refusal === 'printer' && result.message
          ? t('workshop.commands.refusal.printerSaid', { message: result.message })
          : t(`workshop.commands.refusal.${result.refusal ?? 'printer'}`);
      notify(view.id, { tone: 'error', text: t('workshop.commands.refusedNotice', { name: view.name, reason }) });
    },
    [notify, t],
  );

  const withPrinter = useCallback(
    async (view: PrinterView, work: (record: PrinterRecord) => Promise<CommandResult | null>) => {
      const record = recordOf(view);
      if (!record || !printerTarget(record)) {
        notify(view.id, { tone: 'error', text: t('workshop.actions.notice.printerGone', { name: view.name }) });
        return;
      }
      setBusy((current) => new Set(current).add(view.id));
      try {
        const result = await work(record);
        if (result) report(view, result);
      } finally {
        setBusy((current) => {
          const next = new Set(current);
          next.delete(view.id);
          return next;
        });
      }
    },
    [notify, report, t],
  );

  const run = useCallback(
    async (actionId: string, view: PrinterView) => {
      if (!RUNNABLE.has(actionId)) return;
      countAction(actionId);
      if (actionId === 'open' || actionId === 'diagnostics') {
        const record = recordOf(view);
        if (record && actionId === 'open') navigate(printerRoute(record));
        else if (record) onDiagnostics(record);
        return;
      }
      await withPrinter(view, async (record) => {
        const target = printerTarget(record)!;
        const tokens = printerTokens(record, () => latest.current.token);
        switch (actionId) {
          case 'pause':
          case 'resume':
          case 'cancel':
          case 'recancel':
            return printAction(target, actionId === 'recancel' ? 'cancel' : actionId, tokens);
          case 'restart':
            return firmwareRestart(target, tokens);
          default:
            return runGcode(target, commandGcode({ kind: 'z', deltaMm: actionId === 'zUp' ? 0.05 : -0.05 }), tokens);
        }
      });
    },
    [navigate, onDiagnostics, withPrinter],
  );

  const send = useCallback(
    async (command: DockCommand, view: PrinterView): Promise<void> => {
      const key = coalesceKey(command);
      const slot = key ? `${view.id}|${key}` : null;
      if (slot && running.current.has(slot)) {
        running.current.set(slot, command);
        return;
      }
      if (slot) running.current.set(slot, null);
      try {
        await withPrinter(view, async (record) => {
          const target = printerTarget(record)!;
          const tokens = printerTokens(record, () => latest.current.token);
          if (mustBeIdle(command)) {
            const stats = await readPrintStats(target, tokens);
            if (!stats) {
              notify(view.id, { tone: 'warning', text: t('workshop.actions.notice.stateUnknown', { name: view.name }) });
              return null;
            }
            if (BUSY_STATES.has(stats.state)) {
              notify(view.id, { tone: 'warning', text: t('workshop.actions.notice.machineBusy', { name: view.name }) });
              return null;
            }
          }
          return runGcode(target, commandGcode(command), tokens, LONG_COMMANDS.has(command.kind) ? LONG_COMMAND_TIMEOUT : undefined);
        });
      } finally {
        if (slot) {
          const pending = running.current.get(slot);
          running.current.delete(slot);
          if (pending) await send(pending, view);
        }
      }
    },
    [notify, t, withPrinter],
  );

  return { run, send, notices, clearNotice: (id: string) => notify(id, null), busy };
}
