// Heater cards of the temperature control widget: order, colours, grid
// columns, material colours and PID targets.
import type { HeaterLimitName } from '../hooks/heaterLimits';
import type { HeaterId } from '../hooks/useHeaters';

export interface HeaterCardDef {
  id: Exclude<HeaterId, 'bedGlass'>;
  labelKey: string;
  colour: string;
  badge: number | null;
  limit: HeaterLimitName;
}

export const HEATER_CARDS: readonly HeaterCardDef[] = [
  { id: 'extruder', labelKey: 'pp.hotend', colour: '#f97316', badge: 1, limit: 'extruder' },
  { id: 'extruder1', labelKey: 'pp.hotend2', colour: '#facc15', badge: 2, limit: 'extruder1' },
  { id: 'bed', labelKey: 'pp.bed', colour: '#60a5fa', badge: null, limit: 'bed' },
  { id: 'chamber', labelKey: 'pp.chamber', colour: '#a78bfa', badge: null, limit: 'heaterChamber' },
  { id: 'dryingChamber1', labelKey: 'pp.drying1', colour: '#ef4444', badge: 1, limit: 'dryingChamber1' },
  { id: 'dryingChamber2', labelKey: 'pp.drying2', colour: '#9f1239', badge: 2, limit: 'dryingChamber2' },
];

const CARD_MIN = 150;
const CARD_GAP = 8;

/** Fewest columns that keep the row count of the widest fitting grid. */
export function heaterGridColumns(count: number, width: number): number {
  const widest = Math.max(1, Math.floor((width + CARD_GAP) / (CARD_MIN + CARD_GAP)));
  const most = Math.min(count, widest);
  if (most <= 0) return 1;
  const rows = Math.ceil(count / most);
  for (let columns = 1; columns <= most; columns += 1) if (Math.ceil(count / columns) === rows) return columns;
  return most;
}

const MATERIAL_COLOURS: Record<string, string> = {
  PLA: '#4ade80',
  'PLA+': '#34d399',
  ABS: '#f97316',
  PETG: '#60a5fa',
  TPU: '#fb923c',
  PA: '#a78bfa',
  NYLON: '#a78bfa',
  ASA: '#facc15',
  PC: '#f472b6',
};
export const materialColour = (material: string) => MATERIAL_COLOURS[material.trim().toUpperCase()] ?? '#9ca3af';

export type PidHeater = 'extruder' | 'extruder1' | 'heater_bed';
/** The current target rounded when set, else 200 for hotends and 60 for the bed. */
export const pidTarget = (heater: PidHeater, target: number | null | undefined) =>
  target && target > 0 ? Math.round(target) : heater === 'heater_bed' ? 60 : 200;

/** Whole degrees and tenths of a reading rounded to tenths. */
export function splitTemperature(value: number): { whole: string; tenths: string } {
  const [whole = '0', tenths = '0'] = (Math.round(value * 10) / 10).toFixed(1).split('.');
  return { whole, tenths };
}
