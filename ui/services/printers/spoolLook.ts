// How a spool of the filament stock is drawn: how full, its colour and size.
import { SPOOLS } from '../../styles/palette';

export const SPOOL_CORE_RATIO = 0.42;
export const SPOOL_SCALE_MAX = 1.14;
const SPOOL_SCALE_MIN = 0.82;
export const SPOOL_FILL_COLOURS = SPOOLS.unknownFill;

export interface SpoolRecord {
  state?: string;
  depleted?: boolean;
  remaining_g?: number | null;
  net_weight_g?: number | null;
  color_hex?: string | null;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

function normaliseColour(hex: string | null | undefined): string | null {
  const match = typeof hex === 'string' ? /^#?([0-9a-f]{6})$/i.exec(hex.trim()) : null;
  return match ? `#${match[1]}` : null;
}

export type SpoolLook = ReturnType<typeof spoolLook>;

export function spoolLook(spool: SpoolRecord) {
  const isWrittenOff = spool.state === 'written_off';
  const isEmpty = isWrittenOff || spool.depleted === true;
  const net = spool.net_weight_g ?? 0;
  const remaining = spool.remaining_g;
  const fill = isEmpty || !(net > 0) || typeof remaining !== 'number' || !Number.isFinite(remaining) ? 0 : clamp(remaining / net, 0, 1);
  return {
    fill,
    color: normaliseColour(spool.color_hex),
    scale: net > 0 ? clamp((net / 1000) ** 0.13, SPOOL_SCALE_MIN, SPOOL_SCALE_MAX) : 1,
    isLow: !isEmpty && fill <= 0.15,
    isEmpty,
    isWrittenOff,
  };
}

export function spoolWindingRadius(fill: number): number {
  const f = Number.isFinite(fill) ? clamp(fill, 0, 1) : 0;
  return Math.sqrt(SPOOL_CORE_RATIO ** 2 + f * (1 - SPOOL_CORE_RATIO ** 2));
}
