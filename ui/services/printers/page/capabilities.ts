// Which optional features a printer has, detected once per base URL and shared
// by every page showing it. Unknown fields are fetched again with back-off.
import { isObj, type Obj } from '../moonraker/fields';
import { readJson } from '../../hub/boundedBody';

export interface CapabilityRecord {
  objects: string[] | null;
  components: string[] | null;
  spoolmanReachable: boolean | null;
  timelapseReachable: boolean | null;
  configSettings: Obj | null;
}

export interface Capabilities {
  filamentSystem: boolean | null;
  bedmesh: boolean | null;
  spoolman: boolean | null;
  timelapse: boolean | null;
  updates: boolean | null;
}

/** What detection needs of the Moonraker client. */
export interface CapabilityClient {
  url: string;
  get<T = unknown>(path: string): Promise<{ success: true; data: T } | { success: false; error: string }>;
  fetch(path: string): Promise<Response>;
}

export const EMPTY_RECORD: CapabilityRecord = { objects: null, components: null, spoolmanReachable: null, timelapseReachable: null, configSettings: null };
const RETRY_BASE_MS = 5000;
const RETRY_MAX_MS = 60000;

const records = new Map<string, CapabilityRecord>();
const running = new Map<string, Promise<CapabilityRecord>>();
const listeners = new Set<() => void>();

export const capabilityRecord = (baseUrl: string): CapabilityRecord | undefined => records.get(baseUrl);

export function subscribeCapabilities(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const capabilityRetryMs = (attempt: number): number => Math.min(RETRY_BASE_MS * 2 ** attempt, RETRY_MAX_MS);

export const isRecordComplete = (record: CapabilityRecord): boolean =>
  record.objects !== null && record.components !== null && (record.objects.length === 0 || record.configSettings !== null);

const texts = (value: unknown): string[] | null => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : null);

async function bodyOf(client: CapabilityClient, path: string): Promise<{ ok: boolean; body: unknown } | null> {
  try {
    const response = await client.fetch(path);
    if (!response.ok) return { ok: false, body: null };
    return { ok: true, body: await readJson(response) };
  } catch {
    return null;
  }
}

const resultOf = (body: unknown): unknown => (isObj(body) ? body.result : undefined);

/** Reachability of a component's path: null when unknown, false when absent or refused. */
async function reachable(client: CapabilityClient, components: string[] | null, component: string, path: string, test: (result: unknown) => boolean) {
  if (components === null) return null;
  if (!components.includes(component)) return false;
  const answer = await bodyOf(client, path);
  if (answer === null) return null;
  return answer.ok ? test(resultOf(answer.body)) : false;
}

async function detect(client: CapabilityClient, known: CapabilityRecord): Promise<CapabilityRecord> {
  let { objects, components } = known;
  if (objects === null) {
    const listed = await client.get<unknown>('/printer/objects/list');
    objects = listed.success && isObj(listed.data) ? texts(listed.data.objects) : null;
  }
  if (components === null) {
    const info = await bodyOf(client, '/server/info');
    const result = info?.ok ? resultOf(info.body) : null;
    components = isObj(result) ? texts(result.components) : null;
  }
  const [spoolmanReachable, timelapseReachable, configSettings] = await Promise.all([
    known.spoolmanReachable ?? reachable(client, components, 'spoolman', '/server/spoolman/status', (result) => !!result),
    known.timelapseReachable ?? reachable(client, components, 'timelapse', '/machine/timelapse/settings', () => true),
    known.configSettings ??
      (objects && objects.length
        ? bodyOf(client, '/printer/objects/query?configfile=settings').then((answer) => {
            const result = answer?.ok ? resultOf(answer.body) : null;
            const settings = isObj(result) && isObj(result.status) && isObj(result.status.configfile) ? result.status.configfile.settings : null;
            return isObj(settings) ? settings : null;
          })
        : null),
  ]);
  return { objects, components, spoolmanReachable, timelapseReachable, configSettings };
}

/** Fetches what is still unknown for the client's base URL; concurrent calls share one load. */
export function loadCapabilities(client: CapabilityClient): Promise<CapabilityRecord> {
  const baseUrl = client.url;
  const current = running.get(baseUrl);
  if (current) return current;
  const load = detect(client, records.get(baseUrl) ?? EMPTY_RECORD)
    .then((record) => {
      records.set(baseUrl, record);
      for (const listener of [...listeners]) listener();
      return record;
    })
    .finally(() => running.delete(baseUrl));
  running.set(baseUrl, load);
  return load;
}

/** A filament system's spool macro: place, choose or eject, then the slot number (group 2). */
export const SPOOL_MACRO = /^gcode_macro\s+(place|choose|eject)_spool_(\d+)$/i;

export function capabilitiesOf(record: CapabilityRecord | undefined): Capabilities {
  const { objects, components, spoolmanReachable, timelapseReachable } = record ?? EMPTY_RECORD;
  const hasObject = (name: string) => (objects === null ? null : objects.includes(name));
  return {
    filamentSystem: objects === null ? null : objects.some((name) => SPOOL_MACRO.test(name)) || objects.includes('multi_color_controller'),
    bedmesh: hasObject('bed_mesh'),
    spoolman: components === null ? null : components.includes('spoolman') ? spoolmanReachable : false,
    timelapse: components === null ? null : components.includes('timelapse') ? timelapseReachable : false,
    updates: components === null ? null : components.includes('update_manager'),
  };
}

const TAB_OF: Partial<Record<keyof Capabilities, string>> = { filamentSystem: 'reelmark', bedmesh: 'bedmesh', spoolman: 'spoolman', timelapse: 'timelapse' };

/** Tabs of capabilities known to be absent, plus the never-shown calibration tab and the given extra ones. */
export function hiddenTabsOf(capabilities: Capabilities, extra: readonly string[]): Set<string> {
  const hidden = new Set<string>(['calibration', ...extra]);
  for (const [capability, tab] of Object.entries(TAB_OF)) if (capabilities[capability as keyof Capabilities] === false) hidden.add(tab!);
  return hidden;
}
