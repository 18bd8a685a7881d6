// Readings of the printer's heaters and the operations that set them.
import { chamberRoles, type HeaterReading } from '../../services/printers/moonraker/klipperObjects';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { Result } from '../../services/printers/moonraker/client';

export type HeaterId = 'extruder' | 'extruder1' | 'bed' | 'chamber' | 'dryingChamber1' | 'dryingChamber2' | 'bedGlass';
export interface Heater extends Pick<HeaterReading, 'temperature' | 'target' | 'power'> {
  isHeating: boolean;
  atTarget: boolean;
  /** The printer's permission to extrude; null when it did not say. */
  canExtrude: boolean | null;
}

export function heaterOf(reading: Pick<HeaterReading, 'temperature' | 'target' | 'power' | 'canExtrude'> | null): Heater | null {
  if (!reading) return null;
  const { temperature, target, power } = reading;
  return { temperature, target, power, isHeating: target > 0, atTarget: target > 0 && Math.abs(temperature - target) <= 2, canExtrude: reading.canExtrude ?? null };
}

const ROLE_FALLBACK = { heaterChamber: 'Active_Chamber', dryingChamber1: 'Drying_Chamber_1', dryingChamber2: 'Drying_Chamber_2' } as const;

async function must(call: Promise<Result<unknown>>): Promise<void> {
  const result = await call;
  if (!result.success) throw new Error(result.error || 'Command refused');
}

export function useHeaters() {
  const { client, status } = useMoonraker();
  const t = status?.temperatures;
  const heaters: Record<HeaterId, Heater | null> = {
    extruder: heaterOf(t?.extruder ?? null),
    extruder1: heaterOf(t?.extruder1 ?? null),
    bed: heaterOf(t?.heaterBed ?? null),
    chamber: heaterOf(t?.heaterChamber ?? null),
    dryingChamber1: heaterOf(t?.dryingChamber1 ?? null),
    dryingChamber2: heaterOf(t?.dryingChamber2 ?? null),
    bedGlass: heaterOf(t?.bedGlass ?? null),
  };
  const roles = chamberRoles(t?.genericHeaters ?? []);
  const role = (name: keyof typeof ROLE_FALLBACK) => (temp: number) => must(client.setGenericHeaterTemp(roles[name]?.label ?? ROLE_FALLBACK[name], temp));
  const setExtruderTemp = (temp: number, tool = 0) => must(client.setExtruderTemp(temp, tool));
  const setBedTemp = (temp: number) => must(client.setBedTemp(temp));
  const preheat = async (nozzle: number, bed: number) => {
    await setExtruderTemp(nozzle);
    await setBedTemp(bed);
  };
  return {
    ...heaters,
    setExtruderTemp,
    setExtruderTempWait: (temp: number, tool = 0) => must(client.sendGcode(tool === 0 ? `M109 S${temp}` : `M109 T${tool} S${temp}`)),
    setBedTemp,
    setBedTempWait: (temp: number) => must(client.sendGcode(`M190 S${temp}`)),
    setChamberTemp: role('heaterChamber'),
    setDryingChamber1Temp: role('dryingChamber1'),
    setDryingChamber2Temp: role('dryingChamber2'),
    cooldown: () => must(client.sendGcode('TURN_OFF_HEATERS')),
    preheatPLA: () => preheat(200, 60),
    preheatABS: () => preheat(240, 100),
    preheatPETG: () => preheat(230, 80),
  };
}
