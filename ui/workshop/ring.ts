// The ring menu's geometry and its action search. Pure.
import type { ActionItem } from './actions';

const BUBBLE_GAP_PX = 96;
const ARC_DEG = 216;
const FIRST_DEG = 72;
const MIN_RADIUS = 138;
const MAX_RADIUS = 214;
const SIDE_MARGIN = 54;

/** The most entries on any level of the tree; a submenu counts its back entry. */
export function ringSlots(items: readonly ActionItem[]): number {
  let most = items.length;
  for (const item of items) if (item.children) most = Math.max(most, item.children.length + 1, ringSlots(item.children));
  return most;
}

/** The radius at which `slots` bubbles stand 96 px apart on the arc. */
export function fitRadius(slots: number): number {
  const step = slots > 1 ? ((ARC_DEG / (slots - 1)) * Math.PI) / 180 : 0;
  return step > 0 ? BUBBLE_GAP_PX / (2 * Math.sin(step / 2)) : 0;
}

/** Ring radius in px for a printer `printerPx` tall on screen and `usableWidth` of room. */
export function ringRadius(printerPx: number, slots: number, usableWidth: number): number {
  const wanted = Math.min(MAX_RADIUS, Math.max(MIN_RADIUS, Math.max(0.82 * printerPx, fitRadius(slots))));
  return Math.min(wanted, usableWidth / 2 - SIDE_MARGIN);
}

/** Angles in degrees (0 at the top, clockwise) of n bubbles evenly from 72° to 288°; one bubble at 180°. */
export function bubbleAngles(n: number): number[] {
  if (n <= 0) return [];
  if (n === 1) return [180];
  return Array.from({ length: n }, (_, i) => FIRST_DEG + (i * ARC_DEG) / (n - 1));
}

/** Offset of a bubble from the ring centre. */
export const bubbleOffset = (degrees: number, radius: number) => {
  const a = (degrees * Math.PI) / 180;
  return { x: Math.sin(a) * radius, y: -Math.cos(a) * radius };
};

/** The ring centre kept 54 px inside the sides, 120 px under the top and 122 px over the bottom. */
export function ringCentre(x: number, y: number, width: number, height: number): { x: number; y: number } {
  const clamp = (v: number, lo: number, hi: number) => (hi < lo ? (lo + hi) / 2 : Math.min(hi, Math.max(lo, v)));
  return { x: clamp(x, SIDE_MARGIN, width - SIDE_MARGIN), y: clamp(y, 120, height - 122) };
}

/** A ring opens only when half the usable width, less the side margin, reaches the radius five bubbles need. */
export const hasRingRoom = (usableWidth: number) => usableWidth / 2 - SIDE_MARGIN >= fitRadius(5);

/** A level's entries: a back entry goes in the middle of a submenu. */
export function levelEntries(items: readonly ActionItem[], nested: boolean): (ActionItem | 'back')[] {
  if (!nested) return [...items];
  const half = Math.ceil(items.length / 2);
  return [...items.slice(0, half), 'back', ...items.slice(half)];
}

export const normalise = (text: string) => text.toLowerCase().replace(/ё/g, 'е').replace(/\s+/g, ' ').trim();

export interface SearchCandidate {
  item: ActionItem;
  label: string;
  parentLabel: string | null;
}

/** The tree flattened for search: "more" replaced by its items, held items skipped, children after their parent. */
export function searchCandidates(items: readonly ActionItem[], labelOf: (item: ActionItem) => string, parentLabel: string | null = null): SearchCandidate[] {
  const out: SearchCandidate[] = [];
  for (const item of items) {
    if (item.isHeld) continue;
    if (item.id === 'more') {
      out.push(...searchCandidates(item.children ?? [], labelOf, parentLabel));
      continue;
    }
    const label = labelOf(item);
    out.push({ item, label, parentLabel });
    if (item.children) out.push(...searchCandidates(item.children, labelOf, label));
  }
  return out;
}

/** Candidates matching every query word in label, aliases or parent label, best first, at most `limit`. */
export function searchActions(candidates: readonly SearchCandidate[], query: string, aliasesOf: (id: string) => string, limit: number): SearchCandidate[] {
  const q = normalise(query);
  if (!q) return [];
  const words = q.split(' ');
  const ranked: { candidate: SearchCandidate; rank: number }[] = [];
  for (const candidate of candidates) {
    const label = normalise(candidate.label);
    const haystack = [label, normalise(candidate.item.id.startsWith('queue:') ? '' : aliasesOf(candidate.item.id)), normalise(candidate.parentLabel ?? '')].join(' ');
    if (!words.every((w) => haystack.includes(w))) continue;
    const rank = label.startsWith(q) ? 0 : label.split(' ').some((w) => w.startsWith(q)) ? 1 : label.includes(q) ? 2 : 3;
    ranked.push({ candidate, rank });
  }
  return ranked
    .map((r, i) => ({ ...r, i }))
    .sort((a, b) => a.rank - b.rank || a.i - b.i)
    .slice(0, limit)
    .map((r) => r.candidate);
}

export const SEARCH_SIZE = { width: 228, height: 36 };
export const PEEK = { width: 264, height: 182, header: 33, button: 52 };
const PEEK_EDGE = 10;
const PEEK_BOTTOM_EDGE = 12;
const PEEK_GAP = 12;
const BUTTON_EDGE = 56;

export interface PeekPlace {
  left: number;
  top: number;
  width: number;
  height: number;
  /** The open-camera button stands on the left. */
  flipped: boolean;
}

export interface PeekInput {
  centre: { x: number; y: number };
  radius: number;
  /** Pointer at opening, when there was one. */
  pointer: { x: number; y: number } | null;
  printerTop: number;
  /** The bottom of the page's header and notices, which the peek stays under. */
  clear?: number;
  width: number;
  height: number;
}

/** Top of the search box, under the ring. */
export const searchTop = (radius: number) => radius + 76;

/**
 * The camera peek beside the ring, always under the page's header and notices: above the ring when it fits, else
 * beside, else over the bubbles, else under the search box, and where none of these has room, at the top over the printer.
 */
export function peekPlace({ centre, radius, pointer, printerTop, clear = 0, width, height }: PeekInput): PeekPlace {
  const { width: w, height: h, button } = PEEK;
  const edge = Math.max(PEEK_EDGE, clear + PEEK_GAP);
  const anchorX = pointer?.x ?? centre.x;
  const left = Math.max(PEEK_EDGE, Math.min(width - PEEK_EDGE - w, anchorX - w / 2));
  const flipped = left + w + button > width - BUTTON_EDGE;
  const upperBubbles = centre.y - Math.cos((72 * Math.PI) / 180) * radius - 30;
  const bottom = Math.min(pointer?.y ?? Infinity, printerTop - 8, upperBubbles - 36) - PEEK_GAP;
  if (bottom - h >= edge) return { left, top: bottom - h, width: w, height: h, flipped };
  const besideTop = Math.max(edge, Math.min(height - PEEK_BOTTOM_EDGE - h, centre.y - h / 2));
  const right = centre.x + radius + 74;
  if (right + w + button <= width - BUTTON_EDGE) return { left: right, top: besideTop, width: w, height: h, flipped: false };
  const leftSide = centre.x - radius - 74 - w;
  if (leftSide - button >= PEEK_EDGE) return { left: leftSide, top: besideTop, width: w, height: h, flipped: true };
  const overBubbles = upperBubbles - PEEK_GAP - h;
  if (overBubbles >= edge) return { left, top: overBubbles, width: w, height: h, flipped };
  const underSearch = centre.y + searchTop(radius) + SEARCH_SIZE.height + PEEK_GAP;
  return { left, top: underSearch + h <= height - PEEK_BOTTOM_EDGE ? underSearch : edge, width: w, height: h, flipped };
}

/** The peek enlarged on hover, centred on the small one within the usable area; null when it would grow under 1.4×. */
export function zoomedPeek(small: PeekPlace, width: number, height: number): PeekPlace | null {
  const body = PEEK.height - PEEK.header;
  const scale = Math.min(2.4, (width - 20 - PEEK.button) / PEEK.width, (height - PEEK_EDGE - PEEK_BOTTOM_EDGE - PEEK.header) / body);
  if (scale < 1.4) return null;
  const w = PEEK.width * scale;
  const h = PEEK.header + body * scale;
  const cx = small.left + small.width / 2;
  const cy = small.top + small.height / 2;
  const left = Math.max(PEEK_EDGE, Math.min(width - PEEK_EDGE - w, cx - w / 2));
  const top = Math.max(PEEK_EDGE, Math.min(height - PEEK_BOTTOM_EDGE - h, cy - h / 2));
  return { left, top, width: w, height: h, flipped: small.flipped };
}
