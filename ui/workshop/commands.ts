// Direct printer commands of the dock and their G-code scripts. Pure.

export type LightTarget = { kind: 'pin' | 'led'; name: string };

export type DockCommand =
  | { kind: 'heater'; heater: string; target: number; mustBeFree?: boolean }
  | { kind: 'heaters'; targets: { heater: string; target: number }[] }
  | { kind: 'cooldown' }
  | { kind: 'speed'; percent: number }
  | { kind: 'flow'; percent: number }
  | { kind: 'fan'; percent: number }
  | { kind: 'z'; deltaMm: number }
  | { kind: 'light'; light: LightTarget; isOn: boolean }
  | { kind: 'home' }
  | { kind: 'level'; macro: 'QUAD_GANTRY_LEVEL' | 'Z_TILT_ADJUST' };

const heaterLine = (heater: string, target: number) => `SET_HEATER_TEMPERATURE HEATER=${heater} TARGET=${Math.round(target)}`;

/** Trailing zeros dropped, at most three decimals. */
const mm = (value: number) => String(Math.round(value * 1000) / 1000);

export function commandGcode(command: DockCommand): string {
  switch (command.kind) {
    case 'heater':
      return heaterLine(command.heater, command.target);
    case 'heaters':
      return command.targets.map((t) => heaterLine(t.heater, t.target)).join('\n');
    case 'cooldown':
      return 'TURN_OFF_HEATERS';
    case 'speed':
      return `M220 S${Math.round(command.percent)}`;
    case 'flow':
      return `M221 S${Math.round(command.percent)}`;
    case 'fan':
      return command.percent <= 0 ? 'M107' : `M106 S${Math.round((command.percent / 100) * 255)}`;
    case 'z':
      return `SET_GCODE_OFFSET Z_ADJUST=${mm(command.deltaMm)} MOVE=1`;
    case 'light': {
      const value = command.isOn ? 1 : 0;
      return command.light.kind === 'pin'
        ? `SET_PIN PIN=${command.light.name} VALUE=${value}`
        : `SET_LED LED=${command.light.name} RED=0 GREEN=0 BLUE=0 WHITE=${value} SYNC=1 TRANSMIT=1`;
    }
    case 'home':
      return 'G28';
    case 'level':
      return command.macro;
  }
}

/** Whether the command must wait for an idle printer. */
export const mustBeIdle = (command: DockCommand) =>
  command.kind === 'heaters' || command.kind === 'cooldown' || command.kind === 'home' || command.kind === 'level' || (command.kind === 'heater' && !!command.mustBeFree);

/** Key under which quick repeats of a command fold into the last value; null when never folded. */
export function coalesceKey(command: DockCommand): string | null {
  switch (command.kind) {
    case 'heater':
      return `heater:${command.heater}`;
    case 'heaters':
    case 'speed':
    case 'flow':
    case 'fan':
    case 'light':
      return command.kind;
    default:
      return null;
  }
}

export const LONG_COMMANDS = new Set<DockCommand['kind']>(['home', 'level']);

export const ARM_MS = 3000;
export const CONFIRM_GAP_MS = 300;

/** Two-press confirmation: a danger item runs on a second press of the same item 300 ms or more after arming, within 3 s. */
export class ArmedPress {
  private armed: { id: string; at: number; scope: string } | null = null;

  armedId(now: number, scope: string): string | null {
    const armed = this.armed;
    return armed && armed.scope === scope && now - armed.at < ARM_MS ? armed.id : null;
  }

  /** True when the press runs the item. */
  press(id: string, danger: boolean, now: number, scope: string): boolean {
    if (!danger) {
      this.armed = null;
      return true;
    }
    if (this.armedId(now, scope) === id) {
      if (now - this.armed!.at >= CONFIRM_GAP_MS) {
        this.armed = null;
        return true;
      }
    }
    this.armed = { id, at: now, scope };
    return false;
  }
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

const HEATER_NAMES: Record<string, string> = { extruder: 'extruder', extruder1: 'extruder1', heater_bed: 'bed' };

/** A heater's name for the journal: the hotends and the bed by word, others by their object name. */
export const heaterName = (heater: string, t: Translate) => (HEATER_NAMES[heater] ? t(`workshop.commands.heaterNames.${HEATER_NAMES[heater]}`) : heater);

/** A signed step with two decimals and a decimal comma: "+0,05", "−0,10". */
export const signedMm = (delta: number) => `${delta < 0 ? '−' : '+'}${Math.abs(delta).toFixed(2).replace('.', ',')}`;

/** The journal label of a direct command. */
export function commandLabel(command: DockCommand, t: Translate): string {
  switch (command.kind) {
    case 'heater': {
      const name = heaterName(command.heater, t);
      return Math.round(command.target) === 0 ? t('workshop.commands.heaterOff', { name }) : t('workshop.commands.heater', { name, target: Math.round(command.target) });
    }
    case 'heaters':
    case 'cooldown':
    case 'home':
      return t(`workshop.commands.${command.kind}`);
    case 'speed':
    case 'flow':
    case 'fan':
      return t(`workshop.commands.${command.kind}`, { percent: Math.round(command.percent) });
    case 'z':
      return t('workshop.commands.z', { delta: signedMm(command.deltaMm) });
    case 'light':
      return t(command.isOn ? 'workshop.commands.lightOn' : 'workshop.commands.lightOff');
    case 'level':
      return t('workshop.commands.level', { macro: command.macro });
  }
}
