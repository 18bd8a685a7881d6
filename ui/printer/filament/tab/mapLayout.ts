// Geometry of the Reelmark map on its virtual canvas: cards, feed tubes and
// the scale that fits the canvas into the view.
import type { Topology } from '../topology';

export type MapSide = 'left' | 'right';

export function mapSides(topology: Topology): Record<string, MapSide> {
  const sides: Record<string, MapSide> = {};
  if (topology.extruders.length <= 1) {
    const leftCount = Math.ceil(topology.slots.length / 2);
    topology.slots.forEach((slot, index) => (sides[slot.id] = index < leftCount ? 'left' : 'right'));
    return sides;
  }
  const leftExtruders = Math.ceil(topology.extruders.length / 2);
  for (const slot of topology.slots) sides[slot.id] = (slot.extruders[0] ?? 0) < leftExtruders ? 'left' : 'right';
  return sides;
}

export const CARD_SIZE = 200;
export const EXTRUDER_Y = 120;
export const EXTRUDER_GAP = 40;
export const SLOT_Y = 370;
export const SLOT_GAP = 50;
export const SLOT_TO_EXTRUDER = 50;
export const BED = { width: 560, height: 210, y: 605 };
export const CANVAS_MIN_WIDTH = 1600;
export const CANVAS_HEIGHT = 900;
export const LANE_GAP = 28;
export const TUBE_RADIUS = 18;
const MARGIN = 40;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Tube {
  slotId: string;
  extruder: number;
  path: string;
}

export interface MapGeometry {
  width: number;
  height: number;
  extruders: Rect[];
  slots: Record<string, Rect>;
  bed: Rect | null;
  tubes: Tube[];
  bedLines: { extruder: number; path: string }[];
}

/** A path through the given corners with each inner corner rounded. */
function roundedPath(points: readonly [number, number][], radius: number): string {
  let path = `M ${points[0][0]} ${points[0][1]}`;
  for (let i = 1; i < points.length - 1; i++) {
    const [px, py] = points[i - 1];
    const [cx, cy] = points[i];
    const [nx, ny] = points[i + 1];
    const into = Math.min(radius, Math.hypot(cx - px, cy - py) / 2);
    const out = Math.min(radius, Math.hypot(nx - cx, ny - cy) / 2);
    const ax = cx - Math.sign(cx - px) * into;
    const ay = cy - Math.sign(cy - py) * into;
    const bx = cx + Math.sign(nx - cx) * out;
    const by = cy + Math.sign(ny - cy) * out;
    path += ` L ${ax} ${ay} Q ${cx} ${cy} ${bx} ${by}`;
  }
  const [lx, ly] = points[points.length - 1];
  return `${path} L ${lx} ${ly}`;
}

export function mapGeometry(topology: Topology): MapGeometry {
  const sides = mapSides(topology);
  const left = topology.slots.filter((slot) => sides[slot.id] === 'left');
  const right = topology.slots.filter((slot) => sides[slot.id] === 'right');
  const count = Math.max(1, topology.extruders.length);
  const row = (n: number, gap: number) => (n > 0 ? n * CARD_SIZE + (n - 1) * gap : 0);
  const leftWidth = left.length ? row(left.length, SLOT_GAP) + SLOT_TO_EXTRUDER : 0;
  const rightWidth = right.length ? row(right.length, SLOT_GAP) + SLOT_TO_EXTRUDER : 0;
  const needed = 2 * MARGIN + leftWidth + row(count, EXTRUDER_GAP) + rightWidth;
  const width = Math.max(CANVAS_MIN_WIDTH, needed);
  const firstExtruderX = (width - needed) / 2 + MARGIN + leftWidth;
  const extruders = Array.from({ length: count }, (_, i): Rect => ({ x: firstExtruderX + i * (CARD_SIZE + EXTRUDER_GAP), y: EXTRUDER_Y, width: CARD_SIZE, height: CARD_SIZE }));
  const rowEnd = extruders[count - 1].x + CARD_SIZE;

  const slots: Record<string, Rect> = {};
  left.forEach((slot, i) => {
    const x = firstExtruderX - SLOT_TO_EXTRUDER - CARD_SIZE - (left.length - 1 - i) * (CARD_SIZE + SLOT_GAP);
    slots[slot.id] = { x, y: SLOT_Y, width: CARD_SIZE, height: CARD_SIZE };
  });
  right.forEach((slot, i) => {
    slots[slot.id] = { x: rowEnd + SLOT_TO_EXTRUDER + i * (CARD_SIZE + SLOT_GAP), y: SLOT_Y, width: CARD_SIZE, height: CARD_SIZE };
  });

  // Nearer slots take the inner lanes; each tube enters its extruder's top at its own point.
  const tubes: Tube[] = [];
  const lay = (group: typeof left, side: MapSide) => {
    const nearestFirst = side === 'left' ? [...group].reverse() : group;
    nearestFirst.forEach((slot, lane) => {
      const extruder = Math.min(slot.extruders[0] ?? 0, count - 1);
      const card = extruders[extruder];
      const from = slots[slot.id];
      const startX = from.x + CARD_SIZE / 2;
      const laneY = EXTRUDER_Y - LANE_GAP * (lane + 1);
      const offset = (lane + 1) * 14;
      const endX = card.x + CARD_SIZE / 2 + (side === 'left' ? -offset : offset);
      const path = roundedPath(
        [
          [startX, SLOT_Y],
          [startX, laneY],
          [endX, laneY],
          [endX, EXTRUDER_Y],
        ],
        TUBE_RADIUS,
      );
      tubes.push({ slotId: slot.id, extruder, path });
    });
  };
  lay(left, 'left');
  lay(right, 'right');

  const bed = topology.hasBed ? { x: (width - BED.width) / 2, y: BED.y, width: BED.width, height: BED.height } : null;
  const bedLines = bed
    ? extruders.map((card, extruder) => {
        const x = card.x + CARD_SIZE / 2;
        const y = card.y + CARD_SIZE;
        const bedX = Math.min(Math.max(x, bed.x + TUBE_RADIUS), bed.x + bed.width - TUBE_RADIUS);
        return {
          extruder,
          path: roundedPath(
            [
              [x, y],
              [x, (y + bed.y) / 2],
              [bedX, (y + bed.y) / 2],
              [bedX, bed.y],
            ],
            TUBE_RADIUS,
          ),
        };
      })
    : [];
  return { width, height: CANVAS_HEIGHT, extruders, slots, bed, tubes, bedLines };
}

export const FIT_FACTOR = 0.94;
export const UNMEASURED_SCALE = 0.6;
export const MIN_SCALE = 0.42;
export const COMPACT_WIDTH_RATIO = 700 / 1600;
const DROP_PX = 10;

export interface MapFit {
  compact: boolean;
  scale: number;
  x: number;
  y: number;
}

/** How the canvas sits in a view of the given size; null size: not measured yet. */
export function mapFit(canvas: { width: number; height: number }, view: { width: number; height: number } | null): MapFit {
  if (!view || view.width <= 0 || view.height <= 0) return { compact: false, scale: UNMEASURED_SCALE, x: 0, y: DROP_PX };
  const scale = Math.min(view.width / canvas.width, view.height / canvas.height) * FIT_FACTOR;
  const compact = view.width < canvas.width * COMPACT_WIDTH_RATIO || scale < MIN_SCALE;
  return { compact, scale, x: (view.width - canvas.width * scale) / 2, y: (view.height - canvas.height * scale) / 2 + DROP_PX };
}

export interface TubeSlot {
  id: string;
  extruder: number;
  loaded: boolean;
  inputDetected: boolean | null;
  postMotorDetected: boolean | null;
  headDetected: boolean | null;
  mode: 'load' | 'unload' | null;
  progress: number;
}

/** The slot that feeds an extruder's head, when one can be told. */
export function feedingSlot(slots: readonly TubeSlot[]): string | null {
  if (!slots.some((slot) => slot.headDetected === true)) return null;
  const only = (list: readonly TubeSlot[]) => (list.length === 1 ? list[0].id : null);
  const pushed = slots.filter((slot) => slot.postMotorDetected === true);
  return only(slots.filter((slot) => slot.loaded)) ?? only(pushed) ?? only(pushed.filter((slot) => slot.inputDetected === false));
}

export const STUB_FILL = 0.08;

export function tubeFill(slot: TubeSlot, feeding: boolean): number {
  if (feeding || slot.mode === 'unload') return 1;
  if (slot.mode === 'load') return Math.min(Math.max(slot.progress, 0.05), 0.95);
  if (slot.loaded && slot.headDetected === null) return 1;
  if (slot.postMotorDetected === true) return STUB_FILL;
  return 0;
}
