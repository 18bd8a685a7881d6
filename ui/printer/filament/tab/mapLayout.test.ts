import { describe, expect, it } from 'vitest';
import { DEFAULT_TOPOLOGY, type Topology } from '../topology';
import { mapSides } from './mapLayout';

describe('map sides', () => {
  it('puts two of three slots of one extruder on the left', () => {
    const topology: Topology = { ...DEFAULT_TOPOLOGY, extruders: ['extruder'], slots: DEFAULT_TOPOLOGY.slots.slice(0, 3).map((slot) => ({ ...slot, extruders: [0] })) };
    expect(mapSides(topology)).toEqual({ e1_a: 'left', e1_b: 'left', e2_a: 'right' });
  });

  it('puts the slots of the first extruder on the left with two extruders', () => {
    expect(mapSides(DEFAULT_TOPOLOGY)).toEqual({ e1_a: 'left', e1_b: 'left', e2_a: 'right', e2_b: 'right' });
  });
});
