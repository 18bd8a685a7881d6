// Heater cards of the temperature control widget: order, colours, grid
// columns and PID targets.
import type { HeaterLimitName } from '../../services/printers/heaterLimits';
import type { HeaterId } from '../hooks/useHeaters';
import { balancedColumns, fitColumns } from '../../services/production/plastics';
import { HEATER_COLORS } from '../../services/printers/page/printerState';

export interface HeaterCardDef {
  id: Exclude<HeaterId, 'bedGlass'>;
  labelKey: string;
  colour: string;
  badge: number | null;
  limit: HeaterLimitName;
}

export const HEATER_CARDS: readonly HeaterCardDef[] = [
  { id: 'extruder', labelKey: 'pp.hotend', colour: HEATER_COLORS.extruder, badge: 1, limit: 'extruder' },
  { id: 'extruder1', labelKey: 'pp.hotend2', colour: HEATER_COLORS.extruder1, badge: 2, limit: 'extruder1' },
  { id: 'bed', labelKey: 'pp.bed', colour: HEATER_COLORS.bed, badge: null, limit: 'bed' },
  { id: 'chamber', labelKey: 'pp.chamber', colour: HEATER_COLORS.chamber, badge: null, limit: 'heaterChamber' },
  { id: 'dryingChamber1', labelKey: 'pp.drying1', colour: HEATER_COLORS.dryingChamber1, badge: 1, limit: 'dryingChamber1' },
  { id: 'dryingChamber2', labelKey: 'pp.drying2', colour: HEATER_COLORS.dryingChamber2, badge: 2, limit: 'dryingChamber2' },
];

const CARD_MIN = 150;
const CARD_GAP = 8;

/** Fewest columns that keep the row count of the widest fitting grid. */
export const heaterGridColumns = (count: number, width: number): number => balancedColumns(count, fitColumns(width, CARD_MIN, CARD_GAP));

export type PidHeater = 'extruder' | 'extruder1' | 'heater_bed';
/** The current target rounded when set, else 200 for hotends and 60 for the bed. */
export const pidTarget = (heater: PidHeater, target: number | null | undefined) => (target && target > 0 ? Math.round(target) : heater === 'heater_bed' ? 60 : 200);
