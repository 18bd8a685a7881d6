// Maximum temperatures of the heater editors and the three-digit editor rules.
import { chamberRoles, type GenericHeater } from './moonraker/klipperObjects';
import { isObj } from './moonraker/fields';

export const HEATER_HARD_LIMITS = { extruder: 500, extruder1: 500, bed: 200 } as const;

export interface HeaterLimit {
  max: number;
  enforced: boolean;
}
export type HeaterLimitName = 'extruder' | 'extruder1' | 'bed' | 'heaterChamber' | 'dryingChamber1' | 'dryingChamber2';

export function heaterMaxTemp(settings: unknown, name: string): number | null {
  const section = isObj(settings) ? settings[name.toLowerCase()] : undefined;
  const raw = isObj(section) ? section.max_temp : undefined;
  const value = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() ? Number(raw) : Number.NaN;
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function configuredHeaterLimits(settings: unknown, heaters: readonly GenericHeater[]): Record<HeaterLimitName, number | null> {
  const roles = chamberRoles(heaters);
  const ofRole = (heater: GenericHeater | null) => (heater ? heaterMaxTemp(settings, heater.name) : null);
  return {
    extruder: heaterMaxTemp(settings, 'extruder'),
    extruder1: heaterMaxTemp(settings, 'extruder1'),
    bed: heaterMaxTemp(settings, 'heater_bed'),
    heaterChamber: ofRole(roles.heaterChamber),
    dryingChamber1: ofRole(roles.dryingChamber1),
    dryingChamber2: ofRole(roles.dryingChamber2),
  };
}

/** Hard limits always hold for the nozzles and the bed; chambers show their configured maximum. */
export function heaterLimits(settings: unknown, heaters: readonly GenericHeater[]): Record<HeaterLimitName, HeaterLimit | null> {
  const configured = configuredHeaterLimits(settings, heaters);
  const soft = (max: number | null) => (max === null ? null : { max, enforced: false });
  return {
    extruder: { max: HEATER_HARD_LIMITS.extruder, enforced: true },
    extruder1: { max: HEATER_HARD_LIMITS.extruder1, enforced: true },
    bed: { max: HEATER_HARD_LIMITS.bed, enforced: true },
    heaterChamber: soft(configured.heaterChamber),
    dryingChamber1: soft(configured.dryingChamber1),
    dryingChamber2: soft(configured.dryingChamber2),
  };
}

export type TemperatureAction = 'cool' | 'set' | 'aboveMax' | 'none';

export const sanitiseTemperatureInput = (text: string) => text.replace(/\D/g, '').slice(0, 3);

export function temperatureAction(text: string, limit: HeaterLimit | null): TemperatureAction {
  if (text === '') return 'cool';
  const value = Number(text);
  if (!Number.isFinite(value) || value < 0) return 'none';
  return limit && value > limit.max ? 'aboveMax' : 'set';
}

/** The target to apply, or null when nothing is committed. */
export function resolveTemperatureCommit(text: string, limit: HeaterLimit | null): number | null {
  const action = temperatureAction(text, limit);
  if (action === 'cool') return 0;
  if (action === 'set' || (action === 'aboveMax' && !limit?.enforced)) return Number(text);
  return null;
}
