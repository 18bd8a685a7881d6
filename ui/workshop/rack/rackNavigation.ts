// Where the rack stands in the scene and how the camera's stops treat it. Pure.
import { rackSpot, type Spot } from '../layout';
import type { NavAction } from '../navigation';
import { OVERVIEW, RACK } from '../scene/CameraFlight';
import { rackHalfWidth, rackSize, type RackSize, type RackSpot } from './rackLayout';
import type { RackStock } from './rackStock';

export interface RackPlace {
  spot: RackSpot;
  size: RackSize;
  /** The rack's extent for the overview: its x and half-width seen from the front. */
  extent: { x: number; halfWidth: number };
}

/** Where a stock's rack stands beside the printers. */
export function rackPlace(stock: RackStock, spots: readonly Spot[]): RackPlace {
  const size = rackSize(stock.spools.length);
  const spot = rackSpot(spots, size.width);
  return { spot, size, extent: { x: spot.x, halfWidth: rackHalfWidth(size, spot.yaw) } };
}

/**
 * The stop an action leads to where the rack takes part: at the rack "zoomOut" goes to the
 * overview and "next" to printer 1; at the overview "prev" goes to the rack. Undefined elsewhere.
 */
export function rackAct(stop: number, action: NavAction, hasRack: boolean, printers: number): number | null | undefined {
  if (stop === RACK) {
    if (action === 'zoomOut') return OVERVIEW;
    if (action === 'next' && printers > 0) return 1;
    return null;
  }
  if (stop === OVERVIEW && hasRack && action === 'prev') return RACK;
  return undefined;
}
