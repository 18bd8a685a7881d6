// Installed nozzles of the toolheads as the printer's companion keeps them:
// one shared poll per base URL, the label of a nozzle and the verified write.
import type { TFunction } from 'i18next';
import { isObj } from '../../services/printers/moonraker/fields';

export interface Toolhead {
  key: string;
  diameter_mm: number | null;
  material: string;
}
export type ReadOutcome = { kind: 'list'; tools: Toolhead[] } | { kind: 'forbidden' } | { kind: 'unavailable'; error: string };
export type WriteReason = 'failed' | 'forbidden' | 'busy' | 'unsupported' | 'unknown';
export type WriteOutcome = { ok: true; tools: Toolhead[] } | { ok: false; reason: WriteReason; detail?: string };
type Fetch = (path: string, init?: RequestInit) => Promise<Response>;

export const POLL_MS = 30000;
export const WRITE_TIMEOUT_MS = 240000;
const DETAIL_LIMIT = 300;
const MATERIALS = new Set(['brass', 'hardened_steel', 'ruby', 'tungsten']);

export function toolheadsOf(list: unknown): Toolhead[] | null {
  if (!Array.isArray(list)) return null;
  return list.filter(isObj).flatMap((item) =>
    typeof item.key === 'string'
      ? [
          {
            key: item.key,
            diameter_mm: typeof item.diameter_mm === 'number' && Number.isFinite(item.diameter_mm) ? item.diameter_mm : null,
            material: typeof item.material === 'string' ? item.material : '',
          },
        ]
      : [],
  );
}

export const toolByIndex = (tools: readonly Toolhead[] | null, index: number) => tools?.find((tool) => tool.key === `t${index}`) ?? null;

export function nozzleLabel(tool: Toolhead | null, t: TFunction, language: string): string | null {
  if (!tool || tool.diameter_mm === null) return null;
  let diameter = tool.diameter_mm.toFixed(2).replace(/(\.\d)0$/, '$1');
  if (language.startsWith('ru')) diameter = diameter.replace('.', ',');
  return MATERIALS.has(tool.material) ? t('pp.nozzleLabel', { diameter, material: t(`pp.nozzleMaterial.${tool.material}`) }) : t('pp.nozzleDiameterOnly', { diameter });
}

/** The typed diameter, or null when it is not a number in 0.1…2. */
export function parseDiameter(text: string): number | null {
  const value = text.trim().replace(',', '.');
  if (!/^\d+(?:\.\d+)?$/.test(value)) return null;
  const number = Number(value);
  return number >= 0.1 && number <= 2 ? number : null;
}

const cut = (text: string) => text.slice(0, DETAIL_LIMIT);

export async function readToolheads(fetch: Fetch): Promise<ReadOutcome> {
  let response: Response;
  try {
    response = await fetch('/quorvane/toolheads');
  } catch (error) {
    return { kind: 'unavailable', error: error instanceof Error ? error.message : String(error) };
  }
  if (response.status === 403) return { kind: 'forbidden' };
  const body = await response.text().catch(() => '');
  if (!response.ok) return { kind: 'unavailable', error: cut(body) || `HTTP ${response.status}` };
  try {
    const parsed: unknown = JSON.parse(body);
    const tools = isObj(parsed) ? toolheadsOf(parsed.tools) : null;
    if (tools) return { kind: 'list', tools };
  } catch {
    // not JSON: reported below
  }
  return { kind: 'unavailable', error: cut(body) };
}

export async function writeNozzle(fetch: Fetch, tool: Toolhead, diameter: number): Promise<WriteOutcome> {
  if (!/^t\d+$/.test(tool.key) || !Number.isFinite(diameter) || diameter < 0.1 || diameter > 2) return { ok: false, reason: 'failed', detail: 'Invalid nozzle diameter or tool' };
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), WRITE_TIMEOUT_MS);
  try {
    const response = await fetch(`/quorvane/toolheads/tools/${tool.key}`, {
      method: 'PUT',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ diameter_mm: diameter, material: tool.material }),
      signal: controller.signal,
    });
    const body: unknown = await response.json().catch(() => null);
    if (!response.ok) {
      const reason: WriteReason =
        response.status === 403 ? 'forbidden' : response.status === 409 ? 'busy' : response.status === 404 || response.status === 405 ? 'unsupported' : 'failed';
      const error = isObj(body) && typeof body.error === 'string' && body.error ? cut(body.error) : `HTTP ${response.status}`;
      return { ok: false, reason, detail: error };
    }
    const tools = isObj(body) ? toolheadsOf(body.tools) : null;
    const saved = tools?.find((item) => item.key === tool.key);
    if (tools && saved?.diameter_mm !== null && saved !== undefined && Math.abs(saved.diameter_mm - diameter) <= 0.01) return { ok: true, tools };
    return { ok: false, reason: 'unknown' };
  } catch {
    return { ok: false, reason: 'unknown' };
  } finally {
    clearTimeout(timer);
  }
}

interface Entry {
  tools: Toolhead[] | null;
  users: number;
  revision: number;
  timer: ReturnType<typeof setInterval> | undefined;
  listeners: Set<() => void>;
}
const entries = new Map<string, Entry>();

function entryOf(baseUrl: string): Entry {
  let entry = entries.get(baseUrl);
  if (!entry) {
    entry = { tools: null, users: 0, revision: 0, timer: undefined, listeners: new Set() };
    entries.set(baseUrl, entry);
  }
  return entry;
}

export const storedToolheads = (baseUrl: string) => entries.get(baseUrl)?.tools ?? null;

function publish(entry: Entry, tools: Toolhead[] | null): void {
  entry.tools = tools;
  for (const listener of entry.listeners) listener();
}

async function poll(baseUrl: string, fetch: Fetch): Promise<void> {
  const entry = entryOf(baseUrl);
  entry.revision += 1;
  const mine = entry.revision;
  const outcome = await readToolheads(fetch);
  if (mine === entry.revision) publish(entry, outcome.kind === 'list' ? outcome.tools : null);
}

/** Starts the poll with the first user; answers the release. */
export function subscribeToolheads(baseUrl: string, fetch: Fetch, listener: () => void): () => void {
  const entry = entryOf(baseUrl);
  entry.listeners.add(listener);
  entry.users += 1;
  if (entry.users === 1) {
    void poll(baseUrl, fetch);
    entry.timer = setInterval(() => void poll(baseUrl, fetch), POLL_MS);
  }
  return () => {
    entry.listeners.delete(listener);
    entry.users -= 1;
    if (entry.users === 0) clearInterval(entry.timer);
  };
}

/** A confirmed write replaces the stored list. */
export function storeConfirmed(baseUrl: string, tools: Toolhead[]): void {
  const entry = entryOf(baseUrl);
  entry.revision += 1;
  publish(entry, tools);
}
