// Printer tags over the scene: how dense they are, how visible, and where they
// may stand. Pure.

export type TagDensity = 'full' | 'mini' | 'micro';

const MICRO_UNDER = 112;
const MINI_UNDER = 178;
const HYSTERESIS = 8;
const FULL_MAX_PRINTERS = 5;
export const DENSITY_EVERY_MS = 500;
export const DENSITY_MAX_ZOOM = 0.5;

const RANK: Record<TagDensity, number> = { micro: 0, mini: 1, full: 2 };

function densityFor(gap: number, printers: number): TagDensity {
  if (gap < MICRO_UNDER) return 'micro';
  if (gap < MINI_UNDER || printers > FULL_MAX_PRINTERS) return 'mini';
  return 'full';
}

/** The smallest horizontal screen gap between neighbours of one row (Infinity without neighbours). */
export function smallestRowGap(points: readonly { row: number; x: number }[]): number {
  const rows = new Map<number, number[]>();
  for (const p of points) rows.set(p.row, [...(rows.get(p.row) ?? []), p.x]);
  let gap = Infinity;
  for (const xs of rows.values()) {
    xs.sort((a, b) => a - b);
    for (let i = 1; i < xs.length; i++) gap = Math.min(gap, xs[i]! - xs[i - 1]!);
  }
  return gap;
}

const TAG_SPACING = 4;

/** The widest a tag may grow so that neighbours this far apart never meet (no bound without neighbours). */
export function tagRoom(gap: number): number | undefined {
  return Number.isFinite(gap) ? Math.floor(gap) - TAG_SPACING : undefined;
}

/** The next density from the current one: a change needs the gap 8 px past the threshold. */
export function nextDensity(current: TagDensity, gap: number, printers: number): TagDensity {
  const plain = densityFor(gap, printers);
  if (RANK[plain] > RANK[current]) {
    const sparser = densityFor(gap - HYSTERESIS, printers);
    return RANK[sparser] > RANK[current] ? sparser : current;
  }
  if (RANK[plain] < RANK[current]) {
    const denser = densityFor(gap + HYSTERESIS, printers);
    return RANK[denser] < RANK[current] ? denser : current;
  }
  return current;
}

/** Where the camera is along its tour: stops are 0 for the overview and 1.. for printers. */
export interface FlightMark {
  from: number;
  /** How far the camera was from `from` when the flight began, 0..1. */
  fromGap: number;
  to: number;
  progress: number;
  zoom: number;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** How far the camera is from a printer's own stop: 0 at it, 1 anywhere else, blended along a flight. */
export function stopDistance(stop: number, flight: FlightMark): number {
  let near = 0;
  if (flight.to === stop) near += flight.progress;
  if (flight.from === stop) near += (1 - flight.progress) * (1 - flight.fromGap);
  return 1 - clamp01(near);
}

export interface TagOpacityInput {
  behind: boolean;
  ringOpen: boolean;
  hasFocus: boolean;
  stop: number;
  flight: FlightMark;
}

export function tagOpacity({ behind, ringOpen, hasFocus, stop, flight }: TagOpacityInput): number {
  if (behind || ringOpen) return 0;
  if (hasFocus) return 1;
  return clamp01((stopDistance(stop, flight) - 0.22) / 0.5) * (1 - 0.45 * flight.zoom);
}

/** The add button fades out as the camera zooms in. */
export const addButtonOpacity = (zoom: number) => 1 - clamp01(zoom / 0.5);

/**
 * The tag that takes keyboard focus when the focused tag's printer is gone: the tag now at the same
 * place in the tour, else the focused printer's; null for neither.
 */
export function tagAfterRemoval(views: readonly { id: string; stop: number }[], stop: number, focusedId: string | null): string | null {
  return views.find((v) => v.stop === stop)?.id ?? (views.some((v) => v.id === focusedId) ? focusedId : null);
}

/** First letters of the first two words, or the first two letters of a single word. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '';
  if (words.length === 1) return [...words[0]!].slice(0, 2).join('').toUpperCase();
  return words
    .slice(0, 2)
    .map((w) => [...w][0]!)
    .join('')
    .toUpperCase();
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** The vertical shift that moves a tag under every control it would cover (0 when it covers none). */
export function dropBelow(tag: Box, controls: readonly Box[], gap = 6): number {
  let shift = 0;
  for (let moved = true; moved;) {
    moved = false;
    const box = { ...tag, top: tag.top + shift, bottom: tag.bottom + shift };
    for (const control of controls) {
      if (!overlaps(box, control)) continue;
      shift = control.bottom + gap - tag.top;
      moved = true;
    }
  }
  return shift;
}
