import { describe, expect, it } from 'vitest';
import { DEFAULT_TOPOLOGY, type Topology } from '../topology';
import { CANVAS_MIN_WIDTH, feedingSlot, mapFit, mapGeometry, mapSides, STUB_FILL, tubeFill, UNMEASURED_SCALE, type TubeSlot } from './mapLayout';

const oneExtruderThreeSlots: Topology = { ...DEFAULT_TOPOLOGY, extruders: ['extruder'], slots: DEFAULT_TOPOLOGY.slots.slice(0, 3).map((slot) => ({ ...slot, extruders: [0] })) };

describe('map sides', () => {
  it('puts two of three slots of one extruder on the left', () => {
    expect(mapSides(oneExtruderThreeSlots)).toEqual({ e1_a: 'left', e1_b: 'left', e2_a: 'right' });
  });

  it('puts the slots of the first extruder on the left with two extruders', () => {
    expect(mapSides(DEFAULT_TOPOLOGY)).toEqual({ e1_a: 'left', e1_b: 'left', e2_a: 'right', e2_b: 'right' });
  });
});

describe('map geometry', () => {
  it('places slots 50 from the extruder row, nearer slots on inner lanes, and the bed centred', () => {
    const geometry = mapGeometry(DEFAULT_TOPOLOGY);
    const [first, second] = geometry.extruders;
    expect(second.x - (first.x + 200)).toBe(40);
    expect(first.x - (geometry.slots.e1_b.x + 200)).toBe(50);
    expect(geometry.slots.e1_b.x - (geometry.slots.e1_a.x + 200)).toBe(50);
    expect(geometry.slots.e2_a.x - (second.x + 200)).toBe(50);
    expect(geometry.bed).toEqual({ x: (CANVAS_MIN_WIDTH - 560) / 2, y: 605, width: 560, height: 210 });
    // The lane of a tube is the lowest y on its path: the nearer slot's is 28 lower (inner).
    const laneOf = (id: string) =>
      Math.min(
        ...geometry.tubes
          .find((tube) => tube.slotId === id)!
          .path.match(/-?\d+(\.\d+)?/g)!
          .map(Number)
          .filter((_, i) => i % 2 === 1),
      );
    expect(laneOf('e1_b') - laneOf('e1_a')).toBe(28);
    expect(geometry.bedLines).toHaveLength(2);
  });

  it('grows the canvas past 1600 when the cards need it', () => {
    const many: Topology = {
      ...DEFAULT_TOPOLOGY,
      extruders: ['extruder'],
      slots: Array.from({ length: 8 }, (_, i) => ({ ...DEFAULT_TOPOLOGY.slots[0], id: `s${i}`, extruders: [0] })),
    };
    const geometry = mapGeometry(many);
    expect(geometry.width).toBe(2 * 40 + 2 * (4 * 200 + 3 * 50 + 50) + 200);
    expect(Math.min(...Object.values(geometry.slots).map((slot) => slot.x))).toBe(40);
  });
});

describe('map fit', () => {
  const canvas = { width: 1600, height: 900 };
  it.each([
    ['unmeasured', null, { compact: false, scale: UNMEASURED_SCALE }],
    ['wide view', { width: 1600, height: 900 }, { compact: false, scale: 0.94 }],
    ['narrower than 700', { width: 699, height: 2000 }, { compact: true }],
    ['too short', { width: 1600, height: 390 }, { compact: true }],
  ])('%s', (_, view, expected) => {
    expect(mapFit(canvas, view)).toMatchObject(expected);
  });

  it('centres the scaled canvas and drops it 10 px', () => {
    const fit = mapFit(canvas, { width: 2000, height: 900 });
    expect(fit.x).toBeCloseTo((2000 - 1600 * 0.94) / 2);
    expect(fit.y).toBeCloseTo((900 - 900 * 0.94) / 2 + 10);
  });
});

describe('tubes', () => {
  const slot = (id: string, over: Partial<TubeSlot> = {}): TubeSlot => ({
    id,
    extruder: 0,
    loaded: false,
    inputDetected: true,
    postMotorDetected: false,
    headDetected: false,
    mode: null,
    progress: 0,
    ...over,
  });

  it.each([
    ['no head sensor sees filament', [slot('a', { loaded: true })], null],
    ['the only loaded slot', [slot('a', { loaded: true, headDetected: true }), slot('b', { postMotorDetected: true })], 'a'],
    ['two loaded: the only one pushed past the motor', [slot('a', { loaded: true, headDetected: true, postMotorDetected: true }), slot('b', { loaded: true })], 'a'],
    [
      'two pushed: the only one with an empty inlet',
      [slot('a', { headDetected: true, postMotorDetected: true, inputDetected: false }), slot('b', { postMotorDetected: true })],
      'a',
    ],
    ['undecidable', [slot('a', { headDetected: true, postMotorDetected: true }), slot('b', { postMotorDetected: true })], null],
  ])('feeding slot: %s', (_, slots, expected) => {
    expect(feedingSlot(slots)).toBe(expected);
  });

  it.each([
    ['feeding the head', slot('a'), true, 1],
    ['unloading', slot('a', { mode: 'unload' }), false, 1],
    ['loading early', slot('a', { mode: 'load', progress: 0 }), false, 0.05],
    ['loading late', slot('a', { mode: 'load', progress: 0.99 }), false, 0.95],
    ['loaded, head sensor unknown', slot('a', { loaded: true, headDetected: null }), false, 1],
    ['past the motor only', slot('a', { postMotorDetected: true }), false, STUB_FILL],
    ['idle', slot('a'), false, 0],
  ])('fill: %s', (_, tube, feeding, expected) => {
    expect(tubeFill(tube, feeding)).toBe(expected);
  });
});
