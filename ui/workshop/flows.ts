// The checks and commands behind each printer action, against the printer's
// I/O; a flow ends at its first notice and may trace one command's outcome.
import type { EndpointTarget } from '../services/printers/endpoint';
import {
  firmwareRestart,
  LONG_COMMAND_TIMEOUT,
  printAction,
  readIdleBedTemperature,
  readLastJob,
  readLastJobFile,
  readPrintStats,
  runGcode,
  startPrint,
  type CommandResult,
  type PrintAction,
  type PrinterTokens,
} from '../services/printers/printerCommands';
import type { CancelledFiles } from './actionStores';
import { commandGcode, LONG_COMMANDS, mustBeIdle, type DockCommand } from './commands';

export interface FlowIo {
  readPrintJob: () => Promise<{ state: string; filename: string | null } | undefined>;
  readLastHistoryJob: () => Promise<{ filename: string; status: string } | undefined>;
  readLastHistoryFile: () => Promise<string | null | undefined>;
  readIdleBedTemperature: () => Promise<number | undefined>;
  sendJobAction: (action: PrintAction) => Promise<CommandResult>;
  startPrinterFile: (file: string) => Promise<CommandResult>;
  restartFirmware: () => Promise<CommandResult>;
  sendPrinterGcode: (script: string, timeoutMs?: number) => Promise<CommandResult>;
}

/** The printer I/O of one printer's endpoint. */
export function flowIo(target: EndpointTarget, tokens: PrinterTokens): FlowIo {
  return {
    readPrintJob: () => readPrintStats(target, tokens),
    readLastHistoryJob: () => readLastJob(target, tokens),
    readLastHistoryFile: () => readLastJobFile(target, tokens),
    readIdleBedTemperature: () => readIdleBedTemperature(target, tokens),
    sendJobAction: (action) => printAction(target, action, tokens),
    startPrinterFile: (file) => startPrint(target, file, tokens),
    restartFirmware: () => firmwareRestart(target, tokens),
    sendPrinterGcode: (script, timeoutMs) => runGcode(target, script, tokens, timeoutMs),
  };
}

export type NoticeKey =
  | 'fileUnknown'
  | 'fileChanged'
  | 'fileExpired'
  | 'fileSuperseded'
  | 'finishedOnBed'
  | 'lastJobUnknown'
  | 'notRestartable'
  | 'noLastFile'
  | 'historyUnknown'
  | 'stateUnknown'
  | 'machineBusy'
  | 'checkPrinter'
  | 'zUnknown'
  | 'zUnknownStep'
  | 'restartByPage'
  | 'serverGivesWork'
  | 'printerGone'
  | 'waiting';

export const ERROR_NOTICES = new Set<NoticeKey>(['fileUnknown', 'noLastFile']);

export interface FlowResult {
  notice: NoticeKey | null;
  traced: CommandResult | null;
  /** The printer page should open (a restart that belongs there). */
  openPage?: boolean;
  /** Values of the notice beyond the printer's name. */
  values?: Record<string, unknown>;
}

export const JOB_FLOWS = new Set(['pause', 'resume', 'cancel', 'recancel', 'restartFile', 'repeat', 'zUp', 'zDown', 'restart']);
export const Z_STEP_MM = 0.05;
const WARM_BED_C = 40;
const BUSY = new Set(['printing', 'paused']);

export interface FlowContext {
  printerId: string;
  /** The file the printer's live status shows now. */
  liveFile: string | null;
  files: CancelledFiles;
}

const ended = (notice: NoticeKey | null, traced: CommandResult | null = null): FlowResult => ({ notice, traced });

/** Whether an outcome needs a notice after the command was traced. */
const unknownThen = (traced: CommandResult, notice: NoticeKey): FlowResult => ended(traced.outcome === 'unknown' ? notice : null, traced);

export async function runFlow(actionId: string, io: FlowIo, ctx: FlowContext): Promise<FlowResult> {
  switch (actionId) {
    case 'pause':
    case 'resume':
    case 'cancel':
      return unknownThen(await io.sendJobAction(actionId), 'waiting');
    case 'recancel': {
      const job = await io.readPrintJob();
      if (!job || !job.filename || !BUSY.has(job.state)) return ended('fileUnknown');
      if (ctx.liveFile !== null && ctx.liveFile !== job.filename) return ended('fileChanged');
      const traced = await io.sendJobAction('cancel');
      if (traced.outcome !== 'refused') ctx.files.remember(ctx.printerId, job.filename);
      return unknownThen(traced, 'waiting');
    }
    case 'restartFile': {
      const file = ctx.files.fileOf(ctx.printerId);
      if (!file) return ended('fileExpired');
      const job = await io.readPrintJob();
      if (!job) return ended('stateUnknown');
      if (job.state === 'complete') {
        ctx.files.forget(ctx.printerId);
        return ended('finishedOnBed');
      }
      if (job.state !== 'standby' && job.state !== 'cancelled') return ended('notRestartable');
      if (job.filename !== null && job.filename !== file) {
        ctx.files.forget(ctx.printerId);
        return ended('fileSuperseded');
      }
      const last = await io.readLastHistoryJob();
      if (!last) return ended('lastJobUnknown');
      if (last.status === 'completed') {
        ctx.files.forget(ctx.printerId);
        return ended('finishedOnBed');
      }
      if (last.filename !== file) {
        ctx.files.forget(ctx.printerId);
        return ended('fileSuperseded');
      }
      const traced = await io.startPrinterFile(file);
      if (traced.outcome !== 'refused') ctx.files.forget(ctx.printerId);
      return unknownThen(traced, 'checkPrinter');
    }
    case 'repeat': {
      const file = await io.readLastHistoryFile();
      if (file === undefined) return ended('historyUnknown');
      if (file === null) return ended('noLastFile');
      return unknownThen(await io.startPrinterFile(file), 'checkPrinter');
    }
    case 'zUp':
    case 'zDown': {
      const script = commandGcode({ kind: 'z', deltaMm: actionId === 'zUp' ? Z_STEP_MM : -Z_STEP_MM });
      return unknownThen(await io.sendPrinterGcode(script), 'zUnknown');
    }
    case 'restart': {
      const bed = await io.readIdleBedTemperature();
      if (bed === undefined || bed > WARM_BED_C) return { notice: 'restartByPage', traced: null, openPage: true };
      return unknownThen(await io.restartFirmware(), 'checkPrinter');
    }
    default:
      throw new Error(`no flow for ${actionId}`);
  }
}

/** Starting a file from the dock's recent files. */
export async function startFileFlow(file: string, io: FlowIo, manualStart: boolean): Promise<FlowResult> {
  if (!manualStart) return ended('serverGivesWork');
  const job = await io.readPrintJob();
  if (!job) return ended('stateUnknown');
  if (BUSY.has(job.state)) return ended('machineBusy');
  return unknownThen(await io.startPrinterFile(file), 'checkPrinter');
}

/** A direct command: must-be-idle ones check the job first; an unknown Z step says its size. */
export async function commandFlow(command: DockCommand, io: FlowIo): Promise<FlowResult> {
  if (mustBeIdle(command)) {
    const job = await io.readPrintJob();
    if (!job) return ended('stateUnknown');
    if (BUSY.has(job.state)) return ended('machineBusy');
  }
  const traced = await io.sendPrinterGcode(commandGcode(command), LONG_COMMANDS.has(command.kind) ? LONG_COMMAND_TIMEOUT : undefined);
  if (traced.outcome === 'unknown' && command.kind === 'z') return { notice: 'zUnknownStep', traced, values: { step: Math.abs(command.deltaMm) } };
  return ended(null, traced);
}

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface ShownNotice {
  tone: 'error' | 'warning';
  text: string;
}

/** The refusal in the operator's words. */
export function refusalText(result: CommandResult, t: Translate): string {
  if (result.refusal === 'printer' || result.refusal === null) {
    return result.message ? t('workshop.commands.refusal.printerSaid', { message: result.message }) : t('workshop.commands.refusal.printer');
  }
  return t(`workshop.commands.refusal.${result.refusal}`);
}

/** A flow's notice with the printer's name. */
export const noticeText = (key: NoticeKey, name: string, t: Translate, values: Record<string, unknown> = {}) => t(`workshop.actions.notice.${key}`, { name, ...values });

/** How a journalled command ends: the entry's phase and note, and the notice shown, if any. */
export function ending(result: FlowResult, name: string, t: Translate): { phase: 'done' | 'refused' | 'unknown'; note: string | null; shown: ShownNotice | null } {
  const { traced, notice } = result;
  const flowNotice = notice && notice !== 'waiting' ? ({ tone: ERROR_NOTICES.has(notice) ? 'error' : 'warning', text: noticeText(notice, name, t, result.values) } as const) : null;
  if (traced?.outcome === 'refused') {
    const reason = refusalText(traced, t);
    return { phase: 'refused', note: reason, shown: { tone: 'error', text: t('workshop.commands.refusedNotice', { name, reason }) } };
  }
  if (traced?.outcome === 'unknown') {
    return { phase: 'unknown', note: t(traced.refusal === 'network' ? 'workshop.commands.dropped' : 'workshop.commands.noAnswer'), shown: flowNotice };
  }
  if (traced || !notice) return { phase: 'done', note: null, shown: flowNotice };
  return { phase: 'refused', note: flowNotice?.text ?? null, shown: flowNotice };
}
