// The status badge of a dashboard tile: the base badge by source and hub
// access, the VPN override, and the live badge that replaces an ok badge.
import { LIVE_STATE_TEXT, liveStateText, type LiveState, type LiveStatus } from '../../services/printers/liveStatus';
import type { PrinterRecord } from '../../services/printers/printerRecord';
import { TILE_BADGES } from '../../styles/palette';

export const { green: GREEN, amber: AMBER, red: RED, cyan: CYAN, grey: GREY } = TILE_BADGES;

export type BadgeType = 'ok' | 'inactive' | 'error' | 'fixable' | 'offline';
export interface TileBadge {
  color: string;
  textKey: string;
  type: BadgeType;
  reasonKey: string | null;
  fixable: boolean;
  /** Progress in percent to append to the text. */
  percent?: number;
  live?: boolean;
}

const badge = (color: string, textKey: string, type: BadgeType, reasonKey: string | null = null): TileBadge => ({ color, textKey, type, reasonKey, fixable: type === 'fixable' });
const access = (status: string) => `printers.accessStatus.${status}`;

const BY_ACCESS: Record<string, TileBadge> = {
  ok: badge(GREEN, 'printers.online', 'ok'),
  device_not_activated: badge(AMBER, 'printers.inactive', 'inactive', access('device_not_activated')),
  device_no_vpn: badge(AMBER, access('device_no_vpn_short'), 'error', access('device_no_vpn')),
  access_revoked: badge(RED, access('access_revoked_short'), 'error', access('access_revoked')),
  user_no_vpn_peer: badge(AMBER, access('user_no_vpn_peer_short'), 'fixable', access('user_no_vpn_peer')),
  nftables_not_synced: badge(AMBER, access('nftables_not_synced_short'), 'fixable', access('nftables_not_synced')),
  device_offline: badge(RED, 'printers.offline', 'offline', access('device_offline')),
};

export function baseBadge(printer: PrinterRecord, vpnDown: boolean): TileBadge {
  if (printer.source === 'local') return BY_ACCESS.ok!;
  const status = (printer.access as { status?: unknown } | undefined)?.status;
  let base = typeof status === 'string' ? BY_ACCESS[status] : undefined;
  if (!base) {
    if (!printer.is_activated) base = badge(AMBER, 'printers.inactive', 'inactive');
    else base = printer.is_online ? BY_ACCESS.ok! : badge(RED, 'printers.offline', 'offline');
  }
  if (base.type === 'ok' && vpnDown) return badge(AMBER, 'printers.needsVpnShort', 'error', 'printers.needsVpn');
  return base;
}

const LIVE_LOOK: Partial<Record<LiveState, [string, BadgeType]>> = {
  printing: [CYAN, 'ok'],
  paused: [AMBER, 'ok'],
  idle: [GREEN, 'ok'],
  error: [RED, 'ok'],
  offline: [RED, 'offline'],
  checking: [GREY, 'ok'],
};
const LIVE: Partial<Record<LiveState, TileBadge>> = Object.fromEntries(
  Object.entries(LIVE_LOOK).map(([state, [color, type]]) => [state, badge(color, LIVE_STATE_TEXT[state as LiveState], type)]),
);

/** An answering printer whose Klipper is not ready names Klipper's state, in grey. */
function klipperBadge(live: LiveStatus): TileBadge | undefined {
  const textKey = liveStateText(live);
  return textKey === LIVE_STATE_TEXT[live.status] ? undefined : badge(GREY, textKey, 'ok');
}

/** The badge a tile shows: the live badge when the base badge is ok and one exists, else the base badge. */
export function tileBadge(printer: PrinterRecord, live: LiveStatus | undefined, vpnDown: boolean, hasMiniature: boolean): TileBadge {
  const base = baseBadge(printer, vpnDown);
  const shown = base.type === 'ok' && live ? (LIVE[live.status] ?? klipperBadge(live)) : undefined;
  if (!shown) return base;
  const result: TileBadge = { ...shown, reasonKey: null, live: true };
  if ((live!.status === 'printing' || live!.status === 'paused') && live!.progress !== undefined && !hasMiniature) result.percent = Math.round(live!.progress * 100);
  return result;
}

/** Badge background: the colour at 15 % opacity. */
export const badgeBackground = (color: string) => `${color}26`;
