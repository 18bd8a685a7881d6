// The idle show: free printers take turns pretending to print a toy. A third
// of the printers at most show one at a time, a printer never repeats its
// last toy nor its neighbours', and every choice follows from the seed.
import { fnv1a } from '../scene/hash';
import { TOYS, type Toy } from './toys';

export type ShowPhase = 'waiting' | 'printing' | 'standing' | 'leaving' | 'busy';

export interface ShowSlot {
  id: string;
  phase: ShowPhase;
  fromS: number;
  untilS: number;
  toy: Toy | null;
  played: number;
}

export interface ShownToy {
  id: string;
  toy: Toy;
  progress: number;
  leaving: number;
}

const FIRST_WAIT: readonly [number, number] = [8, 30];
const PRINT: readonly [number, number] = [10, 18];
const PAUSE: readonly [number, number] = [25, 70];
const STAND_S = 4;
const LEAVE_S = 0.6;
const PURPOSE = { firstWait: 1, print: 2, pause: 3, toy: 4 } as const;
type Purpose = (typeof PURPOSE)[keyof typeof PURPOSE];

/** A number in 0..1 from the seed, the printer, its prints played, the time and the purpose. */
export function showRandom(seed: number, id: string, played: number, time: number, purpose: Purpose): number {
  let h = (seed >>> 0) ^ fnv1a(id);
  h = (h + Math.imul(played + 1, 2654435761)) | 0;
  h ^= Math.imul(Math.floor(time) + purpose * 7919, 1831565813);
  let t = (h + 0x6d2b79f5) | 0;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

const onBed = (slot: ShowSlot) => slot.phase === 'printing' || slot.phase === 'standing' || slot.phase === 'leaving';
const share = (slot: ShowSlot, time: number) => Math.min(1, Math.max(0, (time - slot.fromS) / Math.max(1e-6, slot.untilS - slot.fromS)));

export class IdleShow {
  private readonly slots = new Map<string, ShowSlot>();

  constructor(private readonly seed: number) {}

  private range(slot: ShowSlot, time: number, purpose: Purpose, [low, high]: readonly [number, number]): number {
    return low + (high - low) * showRandom(this.seed, slot.id, slot.played, time, purpose);
  }

  private wait(slot: ShowSlot, from: number, purpose: Purpose, span: readonly [number, number]) {
    slot.phase = 'waiting';
    slot.fromS = from;
    slot.untilS = from + this.range(slot, from, purpose, span);
  }

  /** Moves a slot through the phases that ended by `time`; answers when a toy left, if it did. */
  private advance(slot: ShowSlot, time: number): number | null {
    let left: number | null = null;
    while (onBed(slot) && slot.untilS <= time) {
      const end = slot.untilS;
      if (slot.phase === 'printing') {
        slot.phase = 'standing';
        slot.untilS = end + STAND_S;
      } else if (slot.phase === 'standing') {
        slot.phase = 'leaving';
        slot.untilS = end + LEAVE_S;
      } else {
        left = end;
        this.wait(slot, end, PURPOSE.pause, PAUSE);
        break;
      }
      slot.fromS = end;
    }
    return left;
  }

  /**
   * One step at `time` (seconds) over the printers in list order, each free or not;
   * answers the toys on beds.
   */
  step(printers: readonly { id: string; free: boolean }[], time: number): ShownToy[] {
    const list = printers.map(({ id, free }) => {
      let slot = this.slots.get(id);
      if (!slot) {
        slot = { id, phase: 'busy', fromS: time, untilS: time, toy: null, played: 0 };
        this.slots.set(id, slot);
      }
      return { slot, free };
    });
    const ids = new Set(printers.map((p) => p.id));
    for (const id of this.slots.keys()) if (!ids.has(id)) this.slots.delete(id);

    // Times at which a place on a bed became free during this step.
    const freed: number[] = [];
    for (const { slot, free } of list) {
      if (!free) {
        if (onBed(slot)) freed.push(time);
        slot.phase = 'busy';
        continue;
      }
      if (slot.phase === 'busy') this.wait(slot, time, PURPOSE.firstWait, FIRST_WAIT);
      const left = this.advance(slot, time);
      if (left !== null) freed.push(left);
    }

    const cap = Math.ceil(printers.length / 3);
    const taken = list.filter(({ slot }) => onBed(slot)).length;
    const places = [...Array<number>(Math.max(0, cap - taken - freed.length)).fill(-Infinity), ...freed.sort((a, b) => a - b)].slice(0, Math.max(0, cap - taken));
    const due = list
      .map(({ slot }, index) => ({ slot, index }))
      .filter(({ slot }) => slot.phase === 'waiting' && slot.untilS <= time)
      .sort((a, b) => a.slot.untilS - b.slot.untilS || a.index - b.index);
    for (const { slot, index } of due) {
      const place = places.shift();
      if (place === undefined) break;
      const start = Math.max(slot.untilS, place);
      const neighbours = [list[index - 1]?.slot.toy, list[index + 1]?.slot.toy];
      const choices = TOYS.filter((toy) => toy !== slot.toy && !neighbours.includes(toy));
      slot.toy = choices[Math.floor(this.range(slot, start, PURPOSE.toy, [0, choices.length]))] ?? choices[0]!;
      slot.phase = 'printing';
      slot.fromS = start;
      slot.untilS = start + this.range(slot, start, PURPOSE.print, PRINT);
      slot.played += 1;
      const left = this.advance(slot, time);
      if (left !== null) places.push(left);
    }

    return list.flatMap(({ slot }) => {
      if (!onBed(slot) || !slot.toy) return [];
      const progress = slot.phase === 'printing' ? share(slot, time) : 1;
      const leaving = slot.phase === 'leaving' ? share(slot, time) : 0;
      return [{ id: slot.id, toy: slot.toy, progress, leaving }];
    });
  }

  /** Every toy leaves at once (the show stops); printers wait anew when it resumes. */
  clear(): void {
    this.slots.clear();
  }

  slot(id: string): ShowSlot | undefined {
    return this.slots.get(id);
  }
}

const smoothstep = (x: number) => {
  const t = Math.min(1, Math.max(0, x));
  return t * t * (3 - 2 * t);
};

export const TOY_OFFSET = 0.125;
const HOP = 0.16;

/**
 * Where a toy stands on its bed: `side` (−1 or 1) points toward the middle of the row
 * along the printer's x axis; while leaving it shrinks and hops.
 */
export function toyPlacement(side: number, leaving: number): { x: number; lift: number; scale: number } {
  return { x: TOY_OFFSET * side, lift: HOP * Math.sin(Math.PI * leaving), scale: 1 - smoothstep(leaving) };
}
