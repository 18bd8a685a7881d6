import { describe, expect, it } from 'vitest';
import { spoolLook } from '../../services/printers/spoolLook';
import { RECORD, RECORD_FLOATS, RackMotion } from './rackMotion';
import type { RackSpool, RackStock } from './rackStock';

const spool = (code: string, remaining = 500, colour: string | null = '#FF8000'): RackSpool => ({
  code,
  title: 'Maker Basic',
  material: 'PLA',
  number: null,
  remainingG: remaining,
  look: spoolLook({ state: 'in_stock', remaining_g: remaining, net_weight_g: 1000, color_hex: colour }),
});
const stock = (...spools: RackSpool[]): RackStock => ({ spools, total: spools.length, totalGrams: 0 });

/** Steps at 60 frames a second for `seconds`; answers the records after. */
function run(motion: RackMotion, seconds: number): Float32Array[] {
  const out: Float32Array[] = [];
  for (let i = 0; i < Math.round(seconds * 60); i++) {
    motion.step(1 / 60);
    const records = new Float32Array(20 * RECORD_FLOATS);
    const n = motion.write(records);
    out.push(records.slice(0, n * RECORD_FLOATS));
  }
  return out;
}

const field = (records: Float32Array, index: number, at: number) => records[index * RECORD_FLOATS + at]!;

describe('rack motion', () => {
  it('drops spools in one after another on the first build, then rests', () => {
    const motion = new RackMotion();
    motion.setStock(stock(spool('A'), spool('B'), spool('C')));
    expect(motion.busy()).toBe(true);
    const frames = run(motion, 0.4);
    expect(frames[Math.round(0.4 * 60) - 1]!.length).toBe(0);
    const later = run(motion, 0.2);
    expect(later[later.length - 1]!.length / RECORD_FLOATS).toBeGreaterThanOrEqual(1);
    const settled = run(motion, 3);
    const last = settled[settled.length - 1]!;
    expect(last.length).toBe(3 * RECORD_FLOATS);
    for (let i = 0; i < 3; i++) {
      expect(field(last, i, RECORD.alpha)).toBe(1);
      expect(field(last, i, RECORD.size)).toBeCloseTo(0.188, 6);
      expect(field(last, i, RECORD.colour)).toBe(1);
      expect(field(last, i, RECORD.hasColour)).toBe(1);
    }
    expect(field(last, 0, RECORD.winding)).toBeCloseTo(0.9 * Math.sqrt(0.42 ** 2 + 0.5 * (1 - 0.42 ** 2)), 5);
    expect(motion.busy()).toBe(false);
  });

  it('fades a new spool in from 88 % while it winds up, and slides a removed one out', () => {
    const motion = new RackMotion();
    motion.setStock(stock(spool('A')));
    run(motion, 3);
    motion.setStock(stock(spool('A'), spool('B', 1000, null)));
    const [first] = run(motion, 1 / 60);
    expect(field(first!, 1, RECORD.alpha)).toBeCloseTo(1 / 60 / 0.28, 3);
    expect(field(first!, 1, RECORD.size) / 0.188).toBeLessThan(0.9);
    expect(field(first!, 1, RECORD.winding)).toBeLessThan(0.5);
    expect(field(first!, 1, RECORD.hasColour)).toBe(0);
    run(motion, 2);
    const z = field(run(motion, 1 / 60)[0]!, 0, RECORD.position + 2);
    motion.setStock(stock(spool('B', 1000, null)));
    expect(motion.busy()).toBe(true);
    const leaving = run(motion, 0.15);
    const mid = leaving[leaving.length - 1]!;
    expect(mid.length).toBe(2 * RECORD_FLOATS);
    expect(field(mid, 1, RECORD.position + 2)).toBeGreaterThan(z + 0.1);
    expect(field(mid, 1, RECORD.alpha)).toBeLessThan(0.6);
    const gone = run(motion, 1);
    expect(gone[gone.length - 1]!.length).toBe(RECORD_FLOATS);
  });

  it('pulls the hovered spool out, turns and spins it, and moves its neighbours aside', () => {
    const motion = new RackMotion();
    const spools = Array.from({ length: 12 }, (_, i) => spool(`S${i}`));
    motion.setStock(stock(...spools));
    const rest = run(motion, 3).pop()!;
    motion.setHovered({ kind: 'spool', code: 'S1' });
    const hovered = run(motion, 1).pop()!;
    expect(field(hovered, 1, RECORD.position + 2) - field(rest, 1, RECORD.position + 2)).toBeGreaterThanOrEqual(0.16 - 1e-4);
    expect(field(hovered, 1, RECORD.size)).toBeCloseTo(0.188 * 1.08, 4);
    expect(field(hovered, 1, RECORD.hover)).toBeCloseTo(1, 3);
    expect(field(hovered, 1, RECORD.spin)).toBeGreaterThan(0.5);
    expect(motion.busy()).toBe(true);
    // Four a level: S0 and S2 are the neighbours on its level, S5 is a level below.
    expect(field(hovered, 0, RECORD.position) - field(rest, 0, RECORD.position)).toBeCloseTo(-0.03, 3);
    expect(field(hovered, 2, RECORD.position) - field(rest, 2, RECORD.position)).toBeCloseTo(0.03, 3);
    expect(field(hovered, 2, RECORD.position + 1) - field(rest, 2, RECORD.position + 1)).toBeCloseTo(0.015, 3);
    expect(field(hovered, 5, RECORD.position)).toBeCloseTo(field(rest, 5, RECORD.position), 6);
    const spun = run(motion, 4).pop()!;
    expect(motion.busy()).toBe(false);
    const still = run(motion, 1).pop()!;
    expect(field(still, 1, RECORD.spin)).toBe(field(spun, 1, RECORD.spin));
  });

  it('settles everything at once with reduced motion', () => {
    const motion = new RackMotion();
    motion.setStill(true);
    motion.setStock(stock(spool('A'), spool('B')));
    expect(motion.busy()).toBe(false);
    const [frame] = run(motion, 1 / 60);
    expect(frame!.length).toBe(2 * RECORD_FLOATS);
    expect(field(frame!, 0, RECORD.alpha)).toBe(1);
    motion.setHovered({ kind: 'spool', code: 'A' });
    expect(motion.busy()).toBe(false);
    motion.setStock(stock(spool('B')));
    expect(run(motion, 1 / 60)[0]!.length).toBe(RECORD_FLOATS);
    expect(motion.frameGrowth()).toBe(1);
  });

  it('grows the frame when the unit count changes after the first build', () => {
    const motion = new RackMotion();
    expect(motion.setStock(stock(spool('A')))).toBe(true);
    expect(motion.frameGrowth()).toBe(1);
    run(motion, 3);
    const many = Array.from({ length: 60 }, (_, i) => spool(`S${i}`));
    expect(motion.setStock(stock(...many))).toBe(true);
    expect(motion.frameGrowth()).toBe(0);
    run(motion, 0.35);
    expect(motion.frameGrowth()).toBeGreaterThan(0.8);
    expect(motion.busy()).toBe(true);
    run(motion, 0.4);
    expect(motion.frameGrowth()).toBe(1);
  });

  it('picks only spools that are in place, by their slots, and frames the hovered rack', () => {
    const motion = new RackMotion();
    motion.setStock(stock(spool('A'), spool('B')));
    expect(motion.slotBoxes()).toEqual([]);
    run(motion, 2);
    const boxes = motion.slotBoxes();
    expect(boxes.map((b) => b.code)).toEqual(['A', 'B']);
    expect(boxes[0]!.max[0]).toBeCloseTo(boxes[1]!.min[0], 9);
    motion.setHovered({ kind: 'rack' });
    run(motion, 1);
    expect(motion.frameHoverValue()).toBeCloseTo(0.6, 3);
    expect(motion.unitBoxes(2.645)).toHaveLength(1);
  });

  it("answers a spool's top where it stands: pulled out and grown while hovered, none for other codes", () => {
    const motion = new RackMotion();
    motion.setStock(stock(spool('A'), spool('B')));
    expect(motion.spoolTop('A')).toBeNull();
    run(motion, 3);
    const [x, y, z] = motion.spoolTop('A')!;
    expect(y).toBeCloseTo(0.12 + 4 * 0.5 + 0.025 + 2 * 0.188, 6);
    motion.setHovered({ kind: 'spool', code: 'A' });
    run(motion, 2);
    const [hx, hy, hz] = motion.spoolTop('A')!;
    expect(hx).toBeCloseTo(x, 6);
    expect(hy).toBeCloseTo(y + 0.188 * 0.08, 6);
    expect(hz - z).toBeGreaterThanOrEqual(0.16);
    expect(motion.spoolTop('Z')).toBeNull();
  });
});
