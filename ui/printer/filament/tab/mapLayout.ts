// Which side of its extruder each slot sits on in the Reelmark map.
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
