// Quick commands and reads on a printer's Moonraker API through the printer
// endpoint, each with a short time limit and a result a screen can show.
import { logger } from '../../framework/logger';
import { readJson as readBodyJson, readText } from '../hub/boundedBody';
import { readThumbnail } from '../gcode/thumbnails';
import { resolvePrinterEndpoint, type Endpoint, type EndpointTarget, type ResolveOptions } from './endpoint';
import { readStatus } from './status';

export const COMMAND_TIMEOUT = 8_000;
export const LONG_COMMAND_TIMEOUT = 180_000;
export const PRINT_ACTION_TIMEOUT = 60_000;
export const READ_TIMEOUT = 8_000;
const MESSAGE_LIMIT = 240;

export interface CommandResult {
  outcome: 'sent' | 'refused' | 'unknown';
  refusal: 'unreachable' | 'forbidden' | 'printer' | 'network' | null;
  message: string | null;
  ms: number;
}

export type PrinterTokens = Required<Pick<ResolveOptions, 'getAuthToken' | 'getPairedToken'>>;

/** The printer's endpoint (its `headers` carry the port's token), or null when it cannot be reached. */
export async function reachPrinter(target: EndpointTarget, tokens: PrinterTokens): Promise<Endpoint | null> {
  const resolved = await resolvePrinterEndpoint(target, tokens);
  return resolved.status === 'ok' ? resolved.endpoint : null;
}

/** The printer's own error line of a refused answer: JSON `error` (or its `message`), else `message`, else the text. */
export function printerMessage(body: string): string | null {
  const text = body.trim();
  let message = text;
  try {
    const parsed = JSON.parse(text) as Record<string, unknown> | null;
    if (parsed && typeof parsed === 'object') {
      const error = parsed.error as unknown;
      if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') message = (error as { message: string }).message;
      else if (typeof error === 'string') message = error;
      else if (typeof parsed.message === 'string') message = parsed.message;
    }
  } catch {
    // Plain text: kept as it is.
  }
  const first = message.split(/\r?\n/)[0].trim().slice(0, MESSAGE_LIMIT);
  return first === '' ? null : first;
}

export async function sendPrinterCommand(target: EndpointTarget, path: string, label: string, tokens: PrinterTokens, timeoutMs = COMMAND_TIMEOUT): Promise<CommandResult> {
  const started = Date.now();
  const done = (outcome: CommandResult['outcome'], refusal: CommandResult['refusal'], message: string | null = null): CommandResult => ({
    outcome,
    refusal,
    message,
    ms: Date.now() - started,
  });
  const printer = await reachPrinter(target, tokens);
  if (!printer) return done('refused', 'unreachable');
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  try {
    const response = await fetch(printer.baseUrl + path, { method: 'POST', headers: printer.headers, signal: controller.signal });
    if (response.ok) return done('sent', null);
    logger.warn(`[fleet] ${label} rejected: http ${response.status}`);
    if (response.status === 401 || response.status === 403) return done('refused', 'forbidden');
    return done('refused', 'printer', printerMessage(await readText(response)));
  } catch (error) {
    logger.warn(`[fleet] ${label} failed:`, error);
    return done('unknown', timedOut ? null : 'network');
  } finally {
    clearTimeout(timer);
  }
}

export type PrintAction = 'pause' | 'resume' | 'cancel';

export const printAction = (target: EndpointTarget, action: PrintAction, tokens: PrinterTokens, timeoutMs = PRINT_ACTION_TIMEOUT) =>
  sendPrinterCommand(target, `/printer/print/${action}`, `print ${action}`, tokens, timeoutMs);

export const printActionSent = async (target: EndpointTarget, action: PrintAction, tokens: PrinterTokens) =>
  (await printAction(target, action, tokens, COMMAND_TIMEOUT)).outcome === 'sent';

export const startPrint = (target: EndpointTarget, fileName: string, tokens: PrinterTokens) =>
  sendPrinterCommand(target, `/printer/print/start?filename=${encodeURIComponent(fileName)}`, 'print start', tokens);

export const runGcode = (target: EndpointTarget, script: string, tokens: PrinterTokens, timeoutMs = COMMAND_TIMEOUT) =>
  sendPrinterCommand(target, `/printer/gcode/script?script=${encodeURIComponent(script)}`, 'gcode script', tokens, timeoutMs);

export const firmwareRestart = (target: EndpointTarget, tokens: PrinterTokens) => sendPrinterCommand(target, '/printer/firmware_restart', 'firmware restart', tokens);

// Reads: nothing (undefined) when the printer cannot be read.

type ReadAnswer = { status: number; body: unknown } | undefined;

/** A GET on the printer within the read time limit; a failure is logged and gives undefined. */
async function readFromPrinter<T>(target: EndpointTarget, path: string, tokens: PrinterTokens, take: (response: Response) => Promise<T>): Promise<T | undefined> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), READ_TIMEOUT);
  try {
    const printer = await reachPrinter(target, tokens);
    if (!printer) return undefined;
    return await take(await fetch(printer.baseUrl + path, { headers: printer.headers, signal: controller.signal }));
  } catch (error) {
    logger.warn(`[fleet] read ${path} failed:`, error);
    return undefined;
  } finally {
    clearTimeout(timer);
  }
}

function readJson(target: EndpointTarget, path: string, tokens: PrinterTokens): Promise<ReadAnswer> {
  return readFromPrinter(target, path, tokens, async (response) => {
    if (response.status === 404) return { status: 404, body: null };
    if (!response.ok) throw new Error(`http ${response.status}`);
    return { status: response.status, body: await readBodyJson(response) };
  });
}

const obj = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {});
const statusOf = (answer: ReadAnswer) => readStatus(obj(obj(answer?.body).result).status);

export async function readPrintStats(target: EndpointTarget, tokens: PrinterTokens): Promise<{ state: string; filename: string | null } | undefined> {
  const answer = await readJson(target, '/printer/objects/query?print_stats=state,filename', tokens);
  const stats = statusOf(answer).printStats;
  if (answer?.status !== 200 || stats?.state === undefined) return undefined;
  return { state: stats.state, filename: stats.filename || null };
}

export async function readIdleBedTemperature(target: EndpointTarget, tokens: PrinterTokens): Promise<number | undefined> {
  const answer = await readJson(target, '/printer/objects/query?heater_bed=temperature,target&print_stats=state', tokens);
  if (answer?.status !== 200) return undefined;
  const { printStats, heaters } = statusOf(answer);
  const state = printStats?.state;
  const bed = heaters.heater_bed;
  if (state === undefined || state === 'printing' || state === 'paused') return undefined;
  if (bed?.target !== 0 || bed.temperature === undefined || !(bed.temperature > 0)) return undefined;
  return bed.temperature;
}

export interface RecentJob {
  filename: string;
  status: string;
  endedAt: number | null;
  exists: boolean;
}

function jobsOf(answer: ReadAnswer): RecentJob[] {
  const jobs = obj(obj(answer?.body).result).jobs;
  if (!Array.isArray(jobs)) return [];
  return jobs
    .map(obj)
    .filter((job) => typeof job.filename === 'string' && job.filename !== '')
    .map((job) => ({
      filename: job.filename as string,
      status: typeof job.status === 'string' ? job.status : '',
      endedAt: typeof job.end_time === 'number' ? job.end_time : null,
      exists: job.exists !== false,
    }));
}

export async function readLastJob(target: EndpointTarget, tokens: PrinterTokens): Promise<{ filename: string; status: string } | undefined> {
  const answer = await readJson(target, '/server/history/list?limit=1&order=desc', tokens);
  const [job] = jobsOf(answer);
  return job ? { filename: job.filename, status: job.status } : undefined;
}

/** The newest job's file: null when there is none or it is gone, undefined when unknown. */
export async function readLastJobFile(target: EndpointTarget, tokens: PrinterTokens): Promise<string | null | undefined> {
  const answer = await readJson(target, '/server/history/list?limit=1&order=desc', tokens);
  if (!answer) return undefined;
  const [job] = jobsOf(answer);
  return job && job.exists ? job.filename : null;
}

export async function readRecentJobs(target: EndpointTarget, tokens: PrinterTokens): Promise<RecentJob[] | undefined> {
  const answer = await readJson(target, '/server/history/list?limit=12&order=desc', tokens);
  return answer ? jobsOf(answer) : undefined;
}

const TEMPERATURE_REPORT = /^(ok )?[TB]\d?:/;

export async function readConsoleTail(target: EndpointTarget, tokens: PrinterTokens): Promise<{ time: number; message: string; isError: boolean }[] | undefined> {
  const answer = await readJson(target, '/server/gcode_store?count=60', tokens);
  if (answer?.status !== 200) return undefined;
  const store = obj(obj(answer.body).result).gcode_store;
  if (!Array.isArray(store)) return [];
  return store
    .map(obj)
    .filter((e) => typeof e.message === 'string' && e.message !== '' && typeof e.time === 'number' && !TEMPERATURE_REPORT.test(e.message))
    .slice(-5)
    .map((e) => ({ time: e.time as number, message: e.message as string, isError: (e.message as string).startsWith('!!') }));
}

export async function readThumbnailPath(target: EndpointTarget, fileName: string, tokens: PrinterTokens): Promise<string | null | undefined> {
  const answer = await readJson(target, `/server/files/metadata?filename=${encodeURIComponent(fileName)}`, tokens);
  if (answer?.status !== 200) return answer ? null : undefined;
  const thumbnails = obj(obj(answer.body).result).thumbnails;
  if (!Array.isArray(thumbnails)) return null;
  const widest = thumbnails
    .map(obj)
    .filter((t) => typeof t.relative_path === 'string')
    .sort((a, b) => Number(b.width ?? 0) - Number(a.width ?? 0))[0];
  return widest ? (widest.relative_path as string) : null;
}

/** A file's thumbnail; null when it is refused by its size, undefined when it could not be read. */
export function readImage(target: EndpointTarget, path: string, tokens: PrinterTokens): Promise<Blob | null | undefined> {
  return readFromPrinter(target, path, tokens, async (response) => (response.ok ? await readThumbnail(response) : undefined));
}
