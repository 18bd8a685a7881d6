// What a fleet tile says: its status line, progress line, the part it
// holds, and the one production action it offers.
import { fleetEtaLabel } from '../printers/fleetModel';
import { needsMaterialNamed, type OverviewTile } from './fleetFigures';

type Translate = (key: string, values?: Record<string, unknown>) => string;

const OFFLINE_KEYS = { access: 'access', checking: 'checking', novpn: 'novpn', offline: 'offline' } as const;

function offlineText(tile: OverviewTile, t: Translate, lastOnlineAt: number | null, now: number): string {
  if (tile.offlineWhy === 'offline' && lastOnlineAt !== null) {
    return t('production.fleet.tile.offlineFor', { m: Math.max(1, Math.floor((now - lastOnlineAt) / 60_000)) });
  }
  return t(`production.fleet.offline.${OFFLINE_KEYS[tile.offlineWhy ?? 'offline']}`);
}

export function tileStatusText(tile: OverviewTile, t: Translate, lastOnlineAt: number | null, now: number, forbidden: ReadonlySet<number> = new Set()): string {
  if (tile.group === 'offline') return offlineText(tile, t, lastOnlineAt, now);
  if (tile.group === 'not_in_cloud') return tile.offlineWhy === null ? t('production.fleet.tile.local') : offlineText(tile, t, lastOnlineAt, now);
  if (tile.group === 'idle') return t(`production.fleet.idle.${tile.idleWhy ?? 'no_work'}`);
  if (tile.group === 'awaiting_removal') {
    const last = tile.device?.last_attempt;
    return last?.on_bed ? t('production.fleet.tile.onBed', { order: last.order_name, seq: last.seq, qty: last.order_quantity }) : t('production.fleet.tile.bedManual');
  }
  if (tile.group === 'not_participating') {
    if (tile.deviceId !== null && forbidden.has(tile.deviceId)) return t('production.fleet.tile.forbidden');
    return t(`production.fleet.notParticipating.${tile.notParticipatingWhy ?? 'off'}`);
  }
  if (tile.live.status === 'error') return t('production.fleet.tile.klipperError');
  if (tile.lease?.order_cancelled && tile.source !== null) return t('production.fleet.tile.orderCancelled');
  if (tile.source === 'preparing') return t('production.fleet.tile.preparing');
  if (tile.source === 'queue' && tile.lease) {
    return t('production.fleet.tile.queueJob', { order: tile.lease.order_name, seq: tile.lease.seq, qty: tile.lease.order_quantity });
  }
  return tile.live.filename ?? '';
}

export function tileProgressText(tile: OverviewTile, t: Translate, etaOnly = false): string | null {
  const { status, progress } = tile.live;
  if ((status !== 'printing' && status !== 'paused') || typeof progress !== 'number') return null;
  const pct = Math.round(progress * 100);
  if (tile.etaSecs === null) return etaOnly ? t('production.fleet.tile.estimateComing') : t('production.fleet.tile.progressNoEta', { pct });
  const eta = fleetEtaLabel(tile.etaSecs, t);
  return etaOnly ? t('production.fleet.tile.etaLeft', { eta }) : t('production.fleet.tile.progress', { pct, eta });
}

export function tilePartTask(tile: OverviewTile): string | null {
  if (tile.group === 'awaiting_removal') return tile.device?.last_attempt?.on_bed ? tile.device.last_attempt.task_id : null;
  if (tile.source === 'queue' || tile.source === 'preparing') return tile.lease?.task_id ?? null;
  return null;
}

/** Why taking a printer out of production needs a question: it works (or holds a live lease), or its bed is not clear. */
export function offReason(working: boolean, lease: { order_cancelled?: boolean } | null | undefined, device: { bed_state: string } | null | undefined): 'printing' | 'bed' | null {
  if (working) return 'printing';
  if (lease && !lease.order_cancelled) return 'printing';
  if (device && device.bed_state !== 'clear') return 'bed';
  return null;
}

export const participationOffReason = (tile: OverviewTile) => offReason(tile.live.status === 'printing' || tile.live.status === 'paused', tile.lease, tile.device);

export type TileAction = 'connect' | 'removePart' | 'nameMaterial' | 'setModel' | 'enable' | null;

export function tileAction(tile: OverviewTile, forbidden: ReadonlySet<number>): TileAction {
  if (tile.group === 'not_in_cloud') return 'connect';
  if (tile.deviceId === null) return null;
  if (tile.group === 'awaiting_removal') return 'removePart';
  if (needsMaterialNamed(tile)) return 'nameMaterial';
  if (tile.group !== 'not_participating' || forbidden.has(tile.deviceId)) return null;
  return tile.notParticipatingWhy === 'model_missing' ? 'setModel' : 'enable';
}

const ONLINE = new Set(['printing', 'paused', 'idle', 'error', 'online']);

export function frameKeys(tiles: OverviewTile[]): string[] {
  return tiles.filter((tile) => tile.offlineWhy === null && ONLINE.has(tile.live.status)).map((tile) => tile.key);
}
