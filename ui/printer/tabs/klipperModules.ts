// The companion's Klipper module catalogue: reading it, why installing is
// blocked, and the install request with its report.
import { isObj } from '../../services/printers/moonraker/fields';

export interface ModuleEntry {
  id: string;
  name: string;
  version: string;
  summary: string;
}
export interface CatalogueStatus {
  modules: ModuleEntry[];
  access: { verified: boolean; host: string };
  gate: { state: string; printerState: string | null };
}
export type CatalogueLoad = { kind: 'ready'; status: CatalogueStatus } | { kind: 'forbidden' } | { kind: 'unavailable'; detail: string };
export type InstallReport = { id: string; files: { file: string; outcome: string }[] }[];
export type InstallOutcome = { kind: 'done'; installed: InstallReport } | { kind: 'refused'; message: string; forbidden?: boolean };
type Fetch = (path: string, init?: RequestInit) => Promise<Response>;

const DETAIL_LIMIT = 300;
const cut = (text: string) => text.slice(0, DETAIL_LIMIT);
const text = (value: unknown) => (typeof value === 'string' ? value : '');

function errorDetail(body: string, status: number): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (isObj(parsed) && typeof parsed.error === 'string' && parsed.error) return cut(parsed.error);
  } catch {
    // not JSON
  }
  return cut(body) || `HTTP ${status}`;
}

export function catalogueOf(body: unknown): CatalogueStatus | null {
  if (!isObj(body) || !Array.isArray(body.modules)) return null;
  const access = isObj(body.access) ? body.access : {};
  const gate = isObj(body.gate) ? body.gate : {};
  return {
    modules: body.modules.filter(isObj).map((item) => ({ id: text(item.id), name: text(item.name), version: text(item.version), summary: text(item.summary) })),
    access: { verified: access.verified === true, host: text(access.host) },
    gate: { state: text(gate.state), printerState: typeof gate.printer_state === 'string' ? gate.printer_state : null },
  };
}

export async function loadCatalogue(fetch: Fetch): Promise<CatalogueLoad> {
  let response: Response;
  try {
    response = await fetch('/quorvane/klipper-modules');
  } catch (error) {
    return { kind: 'unavailable', detail: error instanceof Error ? error.message : String(error) };
  }
  if (response.status === 403) return { kind: 'forbidden' };
  const body = await response.text().catch(() => '');
  if (!response.ok) return { kind: 'unavailable', detail: errorDetail(body, response.status) };
  try {
    const status = catalogueOf(JSON.parse(body));
    if (status) return { kind: 'ready', status };
  } catch {
    // reported below
  }
  return { kind: 'unavailable', detail: cut(body) };
}

export type Block = { key: string; values?: Record<string, string> } | null;
export function blockOf(status: CatalogueStatus): Block {
  if (!status.access.verified) return { key: 'klipperModules.blockedNoAccess' };
  if (status.gate.state === 'blocked') return { key: 'klipperModules.blockedBusy', values: { state: status.gate.printerState ?? 'busy' } };
  if (status.gate.state === 'unknown') return { key: 'klipperModules.blockedUnknown' };
  return null;
}

export async function installModules(fetch: Fetch, ids: readonly string[], forbiddenText: string): Promise<InstallOutcome> {
  if (!ids.length) return { kind: 'refused', message: 'no modules requested' };
  let response: Response;
  try {
    response = await fetch('/quorvane/klipper-modules/install', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ ids }) });
  } catch (error) {
    return { kind: 'refused', message: error instanceof Error ? error.message : String(error) };
  }
  const body = await response.text().catch(() => '');
  if (response.status === 403) return { kind: 'refused', message: forbiddenText, forbidden: true };
  if (!response.ok) return { kind: 'refused', message: errorDetail(body, response.status) };
  try {
    const parsed: unknown = JSON.parse(body);
    const installed = isObj(parsed) && Array.isArray(parsed.installed) ? parsed.installed : [];
    return {
      kind: 'done',
      installed: installed.filter(isObj).map((item) => ({
        id: text(item.id),
        files: (Array.isArray(item.files) ? item.files : []).filter(isObj).map((file) => ({ file: text(file.file), outcome: text(file.outcome) })),
      })),
    };
  } catch {
    return { kind: 'refused', message: cut(body) };
  }
}
