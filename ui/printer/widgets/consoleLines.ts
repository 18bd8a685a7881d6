// G-code console rules: line classes, telemetry pairs, temperature reports,
// the command list for completion and the history walk.
import { TELEMETRY_LABELS } from '../../styles/palette';

export type LineClass = 'error' | 'echo' | 'telemetry' | 'status' | 'info' | 'response';

const TELEMETRY_LINE = /^\/\/\s*(\w+:\s*-?[\d.]+°?\s*\|\s*)+\w+:\s*-?[\d.]+°?\s*$/;
const TELEMETRY_PAIR = /\w+:\s*-?[\d.]+°?\s*\|/;
const STATUS_LINE = /^\/\/\s*(Klipper state:|probe at|Bed Mesh|Z offset|PID|Heater|Calibration|SAVE_CONFIG)/i;

export function lineClass(message: string): LineClass {
  if (message.startsWith('!!') || message.startsWith('Error') || message.startsWith('error')) return 'error';
  if (message.startsWith('echo:') || message.startsWith('Echo:')) return 'echo';
  if (message.startsWith('//')) {
    if (TELEMETRY_LINE.test(message) || TELEMETRY_PAIR.test(message.slice(2))) return 'telemetry';
    return STATUS_LINE.test(message) ? 'status' : 'info';
  }
  return 'response';
}

/** The text shown for a line of that class. */
export function shownText(message: string, kind: LineClass): string {
  if (kind === 'echo') return message.slice(5);
  if (kind === 'telemetry' || kind === 'status' || kind === 'info') return message.replace(/^\/\/\s*/, '');
  return message;
}

const LABEL_COLOURS = TELEMETRY_LABELS;

export function telemetryPairs(text: string): { label: string; value: string; colour: string | null }[] {
  return text
    .split('|')
    .map((part) => part.trim())
    .filter(Boolean)
    .map((part) => {
      const colon = part.indexOf(':');
      const label = colon < 0 ? part : part.slice(0, colon).trim();
      return { label, value: colon < 0 ? '' : part.slice(colon + 1).trim(), colour: LABEL_COLOURS[label.toUpperCase()] ?? null };
    });
}

export type ConsoleEntry =
  | { kind: 'command'; key: string; timestamp: number; command: string; response: string | null; cut: number; success: boolean }
  | { kind: 'response'; key: string; timestamp: number; message: string; cut: number };

/** Klipper's own words in a command's failed reply: a refusal (HTTP 400) without its status; any other failure as it came. */
export const refusalReason = (reply: string) => reply.replace(/^HTTP 400:\s*/, '');

/**
 * Sent commands and printer lines in one list by time. Klipper's "!!" line that
 * repeats the refusal of a command sent from here is left out: the command shows it.
 */
export function consoleEntries(
  sent: readonly { command: string; response: string; responseCut: number; timestamp: number; success: boolean }[],
  lines: readonly { timestamp: number; message: string; type: 'command' | 'response'; cut: number }[],
): ConsoleEntry[] {
  const refusals = sent.filter((item) => !item.success).map((item) => ({ at: item.timestamp, reason: refusalReason(item.response) }));
  const repeats = (line: { timestamp: number; message: string }) =>
    line.message.startsWith('!!') && refusals.some((refusal) => refusal.at <= line.timestamp && refusal.reason === line.message.replace(/^!!\s*/, '').trim());
  const all: ConsoleEntry[] = [
    ...sent.map((item) => ({
      kind: 'command' as const,
      key: '',
      timestamp: item.timestamp,
      command: item.command,
      response: item.response,
      cut: item.responseCut,
      success: item.success,
    })),
    ...lines
      .filter((line) => line.type === 'command' || !repeats(line))
      .map((line) =>
        line.type === 'command'
          ? { kind: 'command' as const, key: '', timestamp: line.timestamp, command: line.message, response: null, cut: line.cut, success: true }
          : { kind: 'response' as const, key: '', timestamp: line.timestamp, message: line.message, cut: line.cut },
      ),
  ];
  let counter = 0;
  return all.sort((a, b) => a.timestamp - b.timestamp).map((entry) => ({ ...entry, key: `${entry.kind}-${entry.timestamp}-${counter++}` }));
}

export const isTemperatureReport = (message: string) => /^(B:|T\d?:| T\d?:)/.test(message);

export const BUILTIN_COMMANDS = [
  'G0',
  'G1',
  'G28',
  'G90',
  'G91',
  'G92',
  'M104',
  'M109',
  'M140',
  'M190',
  'M106',
  'M107',
  'M84',
  'M112',
  'M220',
  'M221',
  'M400',
  'RESTART',
  'FIRMWARE_RESTART',
  'STATUS',
  'SAVE_CONFIG',
  'TURN_OFF_HEATERS',
  'BED_MESH_CALIBRATE',
  'BED_MESH_CLEAR',
  'BED_MESH_OUTPUT',
  'BED_MESH_PROFILE',
  'Z_TILT_ADJUST',
  'QUAD_GANTRY_LEVEL',
  'PROBE_CALIBRATE',
  'PROBE_ACCURACY',
  'SET_GCODE_OFFSET',
  'SET_PRESSURE_ADVANCE',
  'SET_VELOCITY_LIMIT',
  'SET_INPUT_SHAPER',
  'SET_HEATER_TEMPERATURE',
  'SET_FAN_SPEED',
  'SET_PIN',
  'SET_LED',
  'SET_RETRACTION',
  'PAUSE',
  'RESUME',
  'CANCEL_PRINT',
  'SDCARD_PRINT_FILE',
  'QUERY_ENDSTOPS',
  'QUERY_ADC',
  'QUERY_FILAMENT_SENSOR',
  'SET_FILAMENT_SENSOR',
  'DUMP_TMC',
  'SET_TMC_CURRENT',
  'SET_TMC_FIELD',
  'EXCLUDE_OBJECT',
  'EXCLUDE_OBJECT_DEFINE',
  'EXCLUDE_OBJECT_START',
  'EXCLUDE_OBJECT_END',
  'PID_CALIBRATE',
  'GET_POSITION',
  'STEPPER_BUZZ',
  'FORCE_MOVE',
  'SET_KINEMATIC_POSITION',
  'MANUAL_PROBE',
  'ACCEPT',
  'ABORT',
  'TESTZ',
] as const;

/** "BED_MESH_CALIBRATE" → "gcode.bedMeshCalibrate"; "G28" → "gcode.g28". */
export const commandKey = (command: string) =>
  `gcode.${command
    .toLowerCase()
    .split('_')
    .map((word, index) => (index === 0 ? word : word.charAt(0).toUpperCase() + word.slice(1)))
    .join('')}`;

export interface Suggestion {
  command: string;
  /** A translation key, or null for a macro. */
  descriptionKey: string | null;
}

export function completionList(macros: readonly string[]): Suggestion[] {
  const builtin: Suggestion[] = BUILTIN_COMMANDS.map((command) => ({ command, descriptionKey: commandKey(command) }));
  const known = new Set<string>(BUILTIN_COMMANDS);
  return [...builtin, ...macros.filter((name) => !known.has(name.toUpperCase())).map((name) => ({ command: name.toUpperCase(), descriptionKey: null }))];
}

export const SUGGESTION_LIMIT = 12;

/** Prefix matches first, then those containing the word; none with a blank or a word shorter than 2. */
export function suggestionsFor(text: string, list: readonly Suggestion[]): Suggestion[] {
  if (/\s/.test(text)) return [];
  const word = text.toUpperCase();
  if (word.length < 2) return [];
  const prefix = list.filter((item) => item.command.toUpperCase().startsWith(word));
  const inside = list.filter((item) => !item.command.toUpperCase().startsWith(word) && item.command.toUpperCase().includes(word));
  return [...prefix, ...inside].slice(0, SUGGESTION_LIMIT);
}

/**
 * One step through the sent commands (newest first): up goes older, down newer;
 * past the newest the input clears (index -1).
 */
export function historyStep(history: readonly string[], index: number, direction: 'up' | 'down'): { index: number; text: string } {
  if (direction === 'up') {
    const next = Math.min(index + 1, history.length - 1);
    return next < 0 ? { index: -1, text: '' } : { index: next, text: history[next]! };
  }
  const next = index - 1;
  return next < 0 ? { index: -1, text: '' } : { index: next, text: history[next]! };
}

export interface QuickCommand {
  label: string;
  command: string;
  confirm: boolean;
  danger: boolean;
  withoutControl: boolean;
}

export const QUICK_COMMANDS: readonly QuickCommand[] = [
  { label: 'Home', command: 'G28', confirm: false, danger: false, withoutControl: false },
  { label: 'Motors Off', command: 'M84', confirm: false, danger: false, withoutControl: false },
  { label: 'FW Restart', command: 'FIRMWARE_RESTART', confirm: true, danger: false, withoutControl: true },
  { label: 'Heaters Off', command: 'TURN_OFF_HEATERS', confirm: false, danger: false, withoutControl: false },
  { label: 'E-STOP', command: 'M112', confirm: true, danger: true, withoutControl: true },
  { label: 'Restart', command: 'RESTART', confirm: true, danger: false, withoutControl: true },
  { label: 'Bed Mesh', command: 'BED_MESH_CALIBRATE', confirm: false, danger: false, withoutControl: false },
  { label: 'Endstops', command: 'QUERY_ENDSTOPS', confirm: false, danger: false, withoutControl: false },
];
