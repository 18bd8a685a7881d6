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

/** Ring radius in px for a printer `printerPx` tall on screen and `usableWidth` of room. */
export function ringRadius(printerPx: number, slots: number, usableWidth: number): number {
  const step = slots > 1 ? ((ARC_DEG / (slots - 1)) * Math.PI) / 180 : 0;
  const fit = step > 0 ? BUBBLE_GAP_PX / (2 * Math.sin(step / 2)) : 0;
  const wanted = Math.min(MAX_RADIUS, Math.max(MIN_RADIUS, Math.max(0.82 * printerPx, fit)));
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
