// Moonraker's update manager: status, which components are behind, the
// update paths, and cutting a component's section out of moonraker.conf.
import { isObj, type Obj } from '../../services/printers/moonraker/fields';
import { UPDATE_ROWS } from '../../styles/palette';

export interface ComponentInfo {
  name: string;
  version: string;
  remoteVersion: string;
  fullVersion: string;
  commitsBehind: number;
  packageCount: number;
  isValid: boolean;
  isDirty: boolean;
}
export interface UpdateStatus {
  busy: boolean;
  components: ComponentInfo[];
}

export const CORE_COMPONENTS = ['klipper', 'moonraker', 'system'];
export const isCore = (name: string) => CORE_COMPONENTS.includes(name);

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function updateStatusOf(result: unknown): UpdateStatus | null {
  if (!isObj(result) || !isObj(result.version_info)) return null;
  return {
    busy: result.busy === true,
    components: Object.entries(result.version_info as Obj)
      .filter(([, info]) => isObj(info))
      .map(([name, value]) => {
        const info = value as Obj;
        return {
          name,
          version: text(info.version),
          remoteVersion: text(info.remote_version),
          fullVersion: text(info.full_version_string),
          commitsBehind: Array.isArray(info.commits_behind) ? info.commits_behind.length : 0,
          packageCount: typeof info.package_count === 'number' ? info.package_count : 0,
          isValid: info.is_valid !== false,
          isDirty: info.is_dirty === true,
        };
      }),
  };
}

export const needsUpdate = (info: ComponentInfo) =>
  (info.version !== '' && info.remoteVersion !== '' && info.version !== info.remoteVersion) || info.commitsBehind > 0 || info.packageCount > 0;

export const rowColour = (info: ComponentInfo) => (needsUpdate(info) ? UPDATE_ROWS.behind : !info.isValid || info.isDirty ? UPDATE_ROWS.dirty : UPDATE_ROWS.current);

export function updatePath(target: string): string {
  if (target === 'all') return '/machine/update/full';
  return isCore(target) ? `/machine/update/${target}` : `/machine/update/client?name=${encodeURIComponent(target)}`;
}

/** "<message> (HTTP <status>)" from a JSON error body, else "HTTP <status>". */
export function httpErrorText(status: number, body: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    const message = isObj(parsed) && isObj(parsed.error) ? parsed.error.message : null;
    if (typeof message === 'string' && message) return `${message} (HTTP ${status})`;
  } catch {
    // not JSON
  }
  return `HTTP ${status}`;
}

const escapeRegExp = (value: string) => value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * moonraker.conf without the [update_manager <name>] section (with or without
 * "client"), every other byte kept; null when no such section is in the file.
 */
export function removeUpdateSection(conf: string, name: string): string | null {
  const lines = conf.match(/[^\n]*\n|[^\n]+$/g) ?? [];
  const header = new RegExp(`^\\[\\s*update_manager\\s+(?:client\\s+)?${escapeRegExp(name)}\\s*\\]\\s*$`);
  const start = lines.findIndex((line) => header.test(line.replace(/\r?\n$/, '')));
  if (start < 0) return null;
  let end = start + 1;
  while (end < lines.length && !lines[end]!.startsWith('[')) end += 1;
  return [...lines.slice(0, start), ...lines.slice(end)].join('');
}

const two = (value: number) => String(value).padStart(2, '0');
export const backupName = (now: Date) =>
  `moonraker.conf.bak-um-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;

export type LogTone = 'complete' | 'error' | 'warn' | null;
export function updateLogLine(payload: unknown): { text: string; tone: LogTone; complete: boolean } | null {
  const event = Array.isArray(payload) ? payload[0] : payload;
  if (!isObj(event) || typeof event.message !== 'string') return null;
  const complete = event.complete === true;
  const application = typeof event.application === 'string' && event.application ? `[${event.application}] ` : '';
  const tone: LogTone = complete ? 'complete' : /error|fatal|aborted/i.test(event.message) ? 'error' : /warn/i.test(event.message) ? 'warn' : null;
  return { text: `${application}${event.message}`, tone, complete };
}
