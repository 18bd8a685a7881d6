// The workshop's reads of a focused printer through its endpoint: the object
// list once per endpoint and the objects the dock shows.
import { cachedPairedToken } from '../services/printers/pairedTokens';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { printerTarget, type EndpointTarget } from '../services/printers/endpoint';
import { READ_TIMEOUT, reachPrinter, type PrinterTokens } from '../services/printers/printerCommands';
import { readObjects, type ObjectFields, type Watcher } from '../services/printers/reader';
import { logger } from '../framework/logger';
import { readStatus } from '../services/printers/status';
import { HISTORY_LIMIT } from './todayStats';
import { discoverObjects, factsObjects, factsOf, materialOf, type Discovery, type PrinterFacts } from './dockModel';

export function printerTokens(printer: PrinterRecord, authToken: () => string | null): PrinterTokens {
  return {
    getAuthToken: authToken,
    getPairedToken: () => (printer.source === 'local' ? cachedPairedToken(printer.id) : null),
  };
}

/** The key of a printer's endpoint; a change restarts its reads. */
export function factsKey(printer: PrinterRecord, target: EndpointTarget | null): string | null {
  return target ? `${printer.id}|${target.host}|${target.port}|${target.source}` : null;
}

const discoveries = new Map<string, Discovery>();

type Obj = Record<string, unknown>;
const obj = (value: unknown): Obj => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Obj) : {});

/** Runs `work` with a signal that aborts on the caller's signal or after the read time limit. */
async function withReadLimit<T>(signal: AbortSignal, work: (limited: AbortSignal) => Promise<T>): Promise<T> {
  const limit = new AbortController();
  const timer = setTimeout(() => limit.abort(), READ_TIMEOUT);
  const abort = () => limit.abort();
  signal.addEventListener('abort', abort);
  try {
    return await work(limit.signal);
  } finally {
    clearTimeout(timer);
    signal.removeEventListener('abort', abort);
  }
}

async function readResult(target: EndpointTarget, tokens: PrinterTokens, path: string, signal: AbortSignal, printerId: string): Promise<Obj | null> {
  try {
    return await withReadLimit(signal, async (limited) => {
      const endpoint = await reachPrinter(target, tokens);
      if (!endpoint) return null;
      const response = await fetch(endpoint.baseUrl + path, { headers: endpoint.headers, signal: limited });
      if (!response.ok) return {};
      return obj(obj(await response.json()).result);
    });
  } catch (error) {
    if (!signal.aborted) logger.debug(`[focused-printer] принтер ${printerId} не ответил: ${String(error)}`);
    return null;
  }
}

/** The status of an objects query shared with the other views watching the printer; empty when refused, null when it failed. */
async function readStatusObjects(
  target: EndpointTarget,
  tokens: PrinterTokens,
  objects: ObjectFields,
  watcher: Watcher,
  signal: AbortSignal,
  printerId: string,
): Promise<Obj | null> {
  try {
    return await withReadLimit(signal, async (limited) => {
      const endpoint = await reachPrinter(target, tokens);
      if (!endpoint) return null;
      const answer = await readObjects(endpoint, objects, { limitMs: READ_TIMEOUT, signal: limited, watcher });
      if (answer.kind === 'failed') throw answer.error;
      return answer.kind === 'status' ? answer.status : {};
    });
  } catch (error) {
    if (!signal.aborted) logger.debug(`[focused-printer] принтер ${printerId} не ответил: ${String(error)}`);
    return null;
  }
}

/** One poll of the focused printer by the view `watcher`; null when it gave nothing. */
export async function readFacts(printer: PrinterRecord, tokens: PrinterTokens, key: string, watcher: Watcher, signal: AbortSignal): Promise<PrinterFacts | null> {
  const target = printerTarget(printer);
  if (!target) return null;
  const id = String(printer.id);
  const query = async (discovery: Discovery | null) => readStatusObjects(target, tokens, factsObjects(discovery), watcher, signal, id);
  let discovery = discoveries.get(key) ?? null;
  let status = await query(discovery);
  if (!status) return null;
  if (Object.keys(status).length === 0) {
    const info = await readResult(target, tokens, '/printer/info', signal, id);
    if (!info) return null;
    const state = info.state;
    return factsOf({ webhooks: { state, state_message: info.state_message } }, null);
  }
  if (!discovery && readStatus(status).webhooks?.state === 'ready') {
    const list = await readResult(target, tokens, '/printer/objects/list', signal, id);
    const names = Array.isArray(list?.objects) ? (list!.objects as unknown[]).filter((n): n is string => typeof n === 'string') : null;
    if (names) {
      discovery = discoverObjects(names);
      discoveries.set(key, discovery);
      if (discovery.chamber || discovery.dryers.length || discovery.light || discovery.hasSaveVariables) status = (await query(discovery)) ?? status;
    }
  }
  return factsOf(status, discovery);
}

/** The printer's jobs since `since` (Unix seconds), newest first; throws on any failure. */
export async function readHistorySince(printer: PrinterRecord, tokens: PrinterTokens, since: number, signal: AbortSignal): Promise<unknown[]> {
  const target = printerTarget(printer);
  if (!target) throw new Error('no address');
  return withReadLimit(signal, async (limited) => {
    const endpoint = await reachPrinter(target, tokens);
    if (!endpoint) throw new Error('unreachable');
    const query = new URLSearchParams({ since: String(since), limit: String(HISTORY_LIMIT), order: 'desc' });
    const response = await fetch(`${endpoint.baseUrl}/server/history/list?${query}`, { headers: endpoint.headers, signal: limited });
    if (!response.ok) throw new Error(`http ${response.status}`);
    const jobs = obj(obj(await response.json()).result).jobs;
    return Array.isArray(jobs) ? jobs : [];
  });
}

/** The material named by a file's metadata; null when unknown. */
export async function readFileMaterial(printer: PrinterRecord, tokens: PrinterTokens, filename: string, signal: AbortSignal): Promise<string | null> {
  const target = printerTarget(printer);
  if (!target) return null;
  const result = await readResult(target, tokens, `/server/files/metadata?filename=${encodeURIComponent(filename)}`, signal, String(printer.id));
  return materialOf(result?.filament_type);
}
