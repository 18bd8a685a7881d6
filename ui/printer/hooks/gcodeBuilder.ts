// Klipper commands of fans, pins, LEDs, macros and the Z jog buttons.
import type { Fan } from '../../services/printers/moonraker/klipperObjects';

const clamp01 = (value: number) => Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
/** At most three decimals, trailing zeros dropped. */
const short = (value: number) => String(Number(clamp01(value).toFixed(3)));

export function fanSpeedGcode(fan: Pick<Fan, 'name' | 'kind'>, fraction: number): string {
  const speed = clamp01(fraction);
  if (fan.kind === 'part') return speed === 0 ? 'M107' : `M106 S${Math.round(speed * 255)}`;
  const name = fan.name.startsWith('fan_generic ') ? fan.name.slice('fan_generic '.length) : fan.name;
  return `SET_FAN_SPEED FAN=${name} SPEED=${speed}`;
}

export const setPinGcode = (pin: string, value: number) => `SET_PIN PIN=${pin} VALUE=${short(value)}`;

export const setLedGcode = (led: string, colour: { r: number; g: number; b: number; w?: number }) =>
  `SET_LED LED=${led} RED=${short(colour.r)} GREEN=${short(colour.g)} BLUE=${short(colour.b)} WHITE=${short(colour.w ?? 0)} SYNC=1 TRANSMIT=1`;

/** "NAME KEY=value ..." with the name and keys upper-cased. */
export function macroCommand(name: string, params?: Record<string, string | number>): string {
  const pairs = Object.entries(params ?? {}).map(([key, value]) => `${key.toUpperCase()}=${value}`);
  return [name.toUpperCase(), ...pairs].join(' ');
}

export type ZMovingPart = 'bed' | 'toolhead';

/** Z distances of the up and down buttons: a moving bed goes down to move the nozzle "up". */
export const zJogDirection = (step: number, part: ZMovingPart) => (part === 'bed' ? { up: -step, down: step } : { up: step, down: -step });
