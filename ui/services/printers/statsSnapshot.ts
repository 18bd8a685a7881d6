// The printer snapshot the application sends to the hub (PUT /api/v1/hub/printers):
// which printers this installation runs, at most 200, sent only when changed.
import { logger } from '../../framework/logger';
import type { LocalPrinter } from './printerRecord';

export const INSTALL_ID_KEY = 'kelvora:install-id';
export const BAMBU_STAT_IDS_KEY = 'kelvora:bambu-stat-ids';
export const STATS_HASH_KEY = 'kelvora:printer-stats-hash';
const MAX_PRINTERS = 200;
const MAX_TEXT = 128;

export interface BambuRow {
  id: string;
  serial: string;
  modelCode?: string | null;
  modelName?: string | null;
  addedAt?: string | null;
}

export interface StatsPrinter {
  client_id: string;
  kind: 'klipper' | 'bambu';
  connection: 'tunnel' | 'lan' | 'bambu_cloud' | 'bambu_lan';
  model_key: string | null;
  model_name: string | null;
  model_source: 'owner' | 'auto' | 'bambu' | null;
  hub_device_id: number | null;
  added_at: string | null;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const DATE = /^\d{4}-\d{2}-\d{2}(T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2}))?$/;
export const isUuid = (text: unknown): text is string => typeof text === 'string' && UUID.test(text);

const cut = (text: unknown): string | null => {
  if (typeof text !== 'string' || text === '') return null;
  return [...text].slice(0, MAX_TEXT).join('');
};
const validDate = (text: unknown): string | null => (typeof text === 'string' && text.length <= MAX_TEXT && DATE.test(text) && Number.isFinite(Date.parse(text)) ? text : null);

export function getInstallId(): string {
  const stored = localStorage.getItem(INSTALL_ID_KEY);
  if (isUuid(stored)) return stored;
  const id = crypto.randomUUID();
  localStorage.setItem(INSTALL_ID_KEY, id);
  return id;
}

/** A Bambu row's client id: the stored one unless invalid or equal to the serial, else a new one stored. */
export function bambuStatClientId(row: BambuRow): string {
  let ids: Record<string, unknown> = {};
  try {
    const value: unknown = JSON.parse(localStorage.getItem(BAMBU_STAT_IDS_KEY) ?? '{}');
    if (typeof value === 'object' && value !== null && !Array.isArray(value)) ids = value as Record<string, unknown>;
  } catch {
    // Counts as empty.
  }
  const known = ids[row.id];
  if (isUuid(known) && known !== row.serial) return known;
  const id = crypto.randomUUID();
  localStorage.setItem(BAMBU_STAT_IDS_KEY, JSON.stringify({ ...ids, [row.id]: id }));
  return id;
}

const byClientId = (a: StatsPrinter, b: StatsPrinter) => a.client_id.localeCompare(b.client_id);

export function buildStatsPrinters(
  local: readonly LocalPrinter[],
  bambu: readonly BambuRow[],
  bambuSeen: ReadonlySet<string>,
  autoModelKey: (printer: LocalPrinter) => string | null,
  bambuClientId: (row: BambuRow) => string,
): StatsPrinter[] {
  const locals = local.map((printer): StatsPrinter => {
    const owner = cut(printer.catalogModelKey);
    const auto = owner ? null : cut(autoModelKey(printer));
    return {
      client_id: printer.id.replace(/^local:/, ''),
      kind: 'klipper',
      connection: printer.hubDeviceId !== undefined ? 'tunnel' : 'lan',
      model_key: owner ?? auto,
      model_name: null,
      model_source: owner ? 'owner' : auto ? 'auto' : null,
      hub_device_id: printer.hubDeviceId ?? null,
      added_at: validDate(printer.addedAt),
    };
  });
  const bambus = bambu.map((row): StatsPrinter => ({
    client_id: bambuClientId(row),
    kind: 'bambu',
    connection: bambuSeen.has(row.serial) ? 'bambu_cloud' : 'bambu_lan',
    model_key: cut(row.modelCode),
    model_name: cut(row.modelName),
    model_source: 'bambu',
    hub_device_id: null,
    added_at: validDate(row.addedAt),
  }));
  const time = (p: StatsPrinter) => (p.added_at === null ? Infinity : Date.parse(p.added_at));
  return [...locals, ...bambus]
    .filter((p) => isUuid(p.client_id))
    .sort((a, b) => time(a) - time(b) || byClientId(a, b))
    .slice(0, MAX_PRINTERS);
}

export async function sha256Hex(data: Blob | Uint8Array): Promise<string> {
  const bytes = ArrayBuffer.isView(data) ? Uint8Array.from(data) : new Uint8Array(await data.arrayBuffer());
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export type SnapshotOutcome = 'skipped' | 'sent' | 'failed';

export async function syncStatsSnapshot(
  accountSub: string | null,
  appVersion: string,
  printers: readonly StatsPrinter[],
  send: (body: string) => Promise<number>,
): Promise<SnapshotOutcome> {
  if (!accountSub) return 'skipped';
  try {
    const snapshot = { install_id: getInstallId(), app: 'hub', app_version: [...appVersion].slice(0, MAX_TEXT).join(''), printers: [...printers].sort(byClientId) };
    const hash = await sha256Hex(new TextEncoder().encode(JSON.stringify([accountSub, snapshot])));
    if (localStorage.getItem(STATS_HASH_KEY) === hash) return 'skipped';
    const status = await send(JSON.stringify(snapshot));
    if (status !== 204) {
      logger.warn(`[printer-stats] Сервер не принял снимок (HTTP ${status})`);
      return 'failed';
    }
    localStorage.setItem(STATS_HASH_KEY, hash);
    return 'sent';
  } catch {
    logger.warn('[printer-stats] Не удалось синхронизировать снимок');
    return 'failed';
  }
}
