// The fleet screens' reads of a printer's status objects: one objects query
// through the printer's endpoint, shared by the views that watch the same
// printer at once. Each view keeps its own cadence; a request asks for the
// objects of every view then watching the printer, and a view that polls more
// slowly takes the answer a faster view got within its period instead of
// sending a request of its own.
import type { Endpoint } from './endpoint';
import { readJson } from '../hub/boundedBody';
import { isObj, type Obj } from './moonraker/fields';

/** Objects by name, each with the fields wanted, or null for all of its fields. */
export type ObjectFields = Readonly<Record<string, readonly string[] | null>>;

/** A view that polls a printer: its name and how often it asks. */
export interface Watcher {
  view: string;
  everyMs: number;
}

export type ObjectsAnswer =
  | { kind: 'status'; status: Obj }
  /** The printer answered with a status other than success. */
  | { kind: 'refused'; httpStatus: number }
  /** No answer within the limit, a failed request or a body that is not JSON. */
  | { kind: 'failed'; error: unknown };

/** The query string of the objects: a name alone for all fields, else name=field,field; names URL-encoded. */
export function objectsQuery(objects: ObjectFields): string {
  return Object.entries(objects)
    .map(([name, fields]) => (fields === null ? encodeURIComponent(name) : `${encodeURIComponent(name)}=${fields.join(',')}`))
    .join('&');
}

/** Both sets of objects, the fields of an object joined (all of them when either wants all). */
export function joinObjects(first: ObjectFields, second: ObjectFields): ObjectFields {
  const joined: Record<string, readonly string[] | null> = { ...first };
  for (const [name, fields] of Object.entries(second)) {
    const have = joined[name];
    if (!(name in joined)) joined[name] = fields;
    else if (have !== null && have !== undefined) joined[name] = fields === null ? null : [...have, ...fields.filter((field) => !have.includes(field))];
  }
  return joined;
}

/** Whether an answer to `asked` carries every object and field of `wanted`. */
export function covers(asked: ObjectFields, wanted: ObjectFields): boolean {
  return Object.entries(wanted).every(([name, fields]) => {
    if (!(name in asked)) return false;
    const have = asked[name];
    return have === null || (fields !== null && fields.every((field) => have!.includes(field)));
  });
}

interface Reading {
  objects: ObjectFields;
  everyMs: number;
  at: number;
}

interface Shared {
  /** Each view's last read of the printer. */
  views: Map<string, Reading>;
  /** The last answer received: what was asked, by which view, and when. */
  last: { view: string; everyMs: number; objects: ObjectFields; at: number; status: Obj } | null;
}

const printers = new Map<string, Shared>();

/** A view still watches the printer until it has missed two of its reads. */
const watching = (reading: { everyMs: number; at: number }, now: number) => now - reading.at < 2 * reading.everyMs;

async function query(endpoint: Endpoint, objects: ObjectFields, limitMs: number, signal?: AbortSignal): Promise<ObjectsAnswer> {
  const limit = new AbortController();
  const timer = setTimeout(() => limit.abort(), limitMs);
  const abort = () => limit.abort();
  signal?.addEventListener('abort', abort);
  try {
    const response = await fetch(`${endpoint.baseUrl}/printer/objects/query?${objectsQuery(objects)}`, { headers: endpoint.headers, signal: limit.signal });
    if (!response.ok) return { kind: 'refused', httpStatus: response.status };
    const body: unknown = await readJson(response);
    const result = isObj(body) && isObj(body.result) ? body.result : {};
    return { kind: 'status', status: isObj(result.status) ? result.status : {} };
  } catch (error) {
    return { kind: 'failed', error };
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', abort);
  }
}

/**
 * Reads status objects of the printer at `endpoint`. With a `watcher` the read
 * is shared with the other views watching that printer; without one it is a
 * request of its own.
 */
export async function readObjects(endpoint: Endpoint, objects: ObjectFields, options: { limitMs: number; signal?: AbortSignal; watcher?: Watcher }): Promise<ObjectsAnswer> {
  const { watcher } = options;
  if (!watcher) return query(endpoint, objects, options.limitMs, options.signal);
  const key = endpoint.baseUrl;
  const shared = printers.get(key) ?? { views: new Map(), last: null };
  printers.set(key, shared);
  const now = Date.now();
  shared.views.set(watcher.view, { objects, everyMs: watcher.everyMs, at: now });
  const last = shared.last;
  if (last && last.view !== watcher.view && last.everyMs < watcher.everyMs && now - last.at < Math.min(watcher.everyMs, 2 * last.everyMs) && covers(last.objects, objects)) {
    return { kind: 'status', status: last.status };
  }
  let asked = objects;
  for (const [view, reading] of shared.views) {
    if (view === watcher.view) continue;
    if (watching(reading, now)) asked = joinObjects(asked, reading.objects);
    else shared.views.delete(view);
  }
  const answer = await query(endpoint, asked, options.limitMs, options.signal);
  // A failed read leaves nothing to share: the next view asks the printer itself.
  shared.last = answer.kind === 'status' ? { view: watcher.view, everyMs: watcher.everyMs, objects: asked, at: Date.now(), status: answer.status } : null;
  return answer;
}
