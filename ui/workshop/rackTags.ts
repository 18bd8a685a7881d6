// The rack's tag and the hovered spool's label over the scene: how visible the
// tag is, where it may stand, and what the label says. Pure.
import { formatSpoolNumber } from '../services/production/spoolNumber';
import { RACK_CAPACITY } from './rack/rackLayout';
import type { RackSpool } from './rack/rackStock';

/** Scene units above the rack's top where the tag stands. */
export const RACK_TAG_LIFT = 0.2;
/** Scene units above a spool's top where its label stands. */
export const SPOOL_LABEL_LIFT = 0.05;
const CLEAR_OF_TOP = 84;
const ZOOM_DIM = 0.45;

export interface RackTagOpacityInput {
  behind: boolean;
  isTarget: boolean;
  hasFocus: boolean;
  zoom: number;
}

export function rackTagOpacity({ behind, isTarget, hasFocus, zoom }: RackTagOpacityInput): number {
  if (behind) return 0;
  if (isTarget || hasFocus) return 1;
  return 1 - ZOOM_DIM * Math.min(1, Math.max(0, zoom));
}

/** The tag's bottom edge (px): while it stands out (target or focus) its top stays 84 px below the page top. */
export const rackTagBottom = (y: number, height: number, standsOut: boolean) => (standsOut ? Math.max(y, CLEAR_OF_TOP + height) : y);

/** Spools in stock that the rack has no room for. */
export const spoolsBeyondRack = (total: number) => Math.max(0, total - RACK_CAPACITY);

/** The label's two lines: number and title, then material and the mass left (empty parts left out). */
export function spoolLabelLines(spool: Pick<RackSpool, 'number' | 'title' | 'material'>, mass: string): [string, string] {
  const number = spool.number === null ? '' : formatSpoolNumber(spool.number);
  return [[number, spool.title].filter(Boolean).join(' · '), [spool.material, mass].filter(Boolean).join(' · ')];
}
