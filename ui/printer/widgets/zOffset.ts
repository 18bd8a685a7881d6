// Saving the live Z adjustment into the printer configuration: reading the
// printer, planning the target and command, blocks, and the outcome.
import { formatNumber } from '../../kit/format';
import { isObj, type Obj } from '../../services/printers/moonraker/fields';
import type { Result } from '../../services/printers/moonraker/client';
import { readStatus } from '../../services/printers/status';

export interface ZOffsetReading {
  commands: string[] | null;
  settings: Obj | null;
  pending: Obj;
  probe: Obj | null;
  babystepMm: number | null;
  activeExtruder: string;
  klipperState: string;
}

export type SaveMethod = 'idex-stage' | 'probe' | 'endstop';
export interface SaveTarget {
  key: string;
  method: SaveMethod;
  tool: 0 | 1 | null;
  section: string;
  option: string;
  configured: number | null;
  running: number | null;
  staged: number | null;
}
export type SavePlan = { kind: 'unsupported' } | { kind: 'ready'; method: SaveMethod; targets: SaveTarget[] };
export type Block = 'no-babystep' | 'not-ready' | 'module-unknown' | 'module-outdated' | 'running-changed';

const IDEX_STAGE = 'IDEX_PROBE_STAGE_Z_OFFSET';
const APPLY_PROBE = 'Z_OFFSET_APPLY_PROBE';
const APPLY_ENDSTOP = 'Z_OFFSET_APPLY_ENDSTOP';
const EPSILON = 0.0005;

export const READ_FAILED = 'Принтер не ответил';

/** A number, or numeric text; null otherwise. */
export function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim()) {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return null;
}

/** The section of `settings` named `name`, ignoring case. */
function sectionOf(settings: Obj | null, name: string): Obj | null {
  if (!settings) return null;
  const wanted = name.toLowerCase();
  const key = Object.keys(settings).find((section) => section.toLowerCase() === wanted);
  const section = key === undefined ? undefined : settings[key];
  return isObj(section) ? section : null;
}

const optionOf = (section: Obj | null, option: string) => (section ? numberOf(section[option]) : null);

type Getter = (path: string) => Promise<Result<unknown>>;

export const ZOFFSET_QUERY = '/printer/objects/query?configfile=settings,save_config_pending_items&probe&gcode_move=homing_origin&toolhead=extruder&webhooks=state';

/** Reads the printer afresh; fails with the printer's or the reading's text. */
export async function readZOffset(get: Getter): Promise<{ ok: true; reading: ZOffsetReading } | { ok: false; error: string }> {
  const [help, query] = await Promise.all([get('/printer/gcode/help'), get(ZOFFSET_QUERY)]);
  if (!query.success) return { ok: false, error: query.error || READ_FAILED };
  const data = query.data;
  const status = isObj(data) && isObj(data.status) ? data.status : null;
  if (!status) return { ok: false, error: 'Нет статуса в ответе принтера' };
  const configfile = isObj(status.configfile) ? status.configfile : null;
  if (!configfile) return { ok: false, error: 'Нет конфига в ответе принтера' };
  if (!isObj(configfile.settings)) return { ok: false, error: 'Нет настроек конфига в ответе принтера' };
  const { gcodeMove, toolhead, webhooks } = readStatus(status);
  return {
    ok: true,
    reading: {
      commands: help.success && isObj(help.data) ? Object.keys(help.data) : null,
      settings: configfile.settings,
      pending: isObj(configfile.save_config_pending_items) ? configfile.save_config_pending_items : {},
      probe: isObj(status.probe) ? status.probe : null,
      babystepMm: gcodeMove?.homingOrigin?.[2] ?? null,
      activeExtruder: toolhead?.extruder ?? '',
      klipperState: webhooks?.state ?? '',
    },
  };
}

const has = (commands: string[] | null, name: string) => commands?.some((command) => command.toUpperCase() === name) ?? false;

function target(reading: ZOffsetReading, method: SaveMethod, section: string, option: string, tool: 0 | 1 | null, running: number | null): SaveTarget {
  return {
    key: `${section}.${option}`,
    method,
    tool,
    section,
    option,
    configured: optionOf(sectionOf(reading.settings, section), option),
    running,
    staged: optionOf(sectionOf(reading.pending, section), option),
  };
}

const toolOf = (value: unknown): 0 | 1 | null => (value === 0 || value === 1 ? value : null);

function idexRunning(probe: Obj | null, tool: 0 | 1): number | null {
  const tools = probe && Array.isArray(probe.tools) ? probe.tools : [];
  const entry = tools.find((item) => isObj(item) && item.index === tool);
  return isObj(entry) ? numberOf(entry.z_offset) : null;
}

export function planZOffsetSave(reading: ZOffsetReading): SavePlan {
  const { settings, commands, probe } = reading;
  if (!settings) return { kind: 'unsupported' };
  const idex = sectionOf(settings, 'idex_probe');
  if (idex) {
    const targets = ([0, 1] as const)
      .filter((tool) => optionOf(idex, `probe${tool}_z_offset`) !== null)
      .map((tool) => target(reading, 'idex-stage', 'idex_probe', `probe${tool}_z_offset`, tool, idexRunning(probe, tool)));
    if (targets.length && (commands === null || has(commands, IDEX_STAGE))) return { kind: 'ready', method: 'idex-stage', targets };
  }
  const probeAvailable = commands === null ? ['probe', 'bltouch', 'smart_effector', 'idex_probe'].some((name) => sectionOf(settings, name)) : has(commands, APPLY_PROBE);
  const stepperZ = sectionOf(settings, 'stepper_z');
  const endstopAvailable = commands === null ? optionOf(stepperZ, 'position_endstop') !== null : has(commands, APPLY_ENDSTOP);
  let method: SaveMethod;
  if (probeAvailable && endstopAvailable) method = String(stepperZ?.endstop_pin ?? '').includes('probe:z_virtual_endstop') ? 'probe' : 'endstop';
  else if (probeAvailable) method = 'probe';
  else if (endstopAvailable) method = 'endstop';
  else return { kind: 'unsupported' };

  let targets: SaveTarget[] = [];
  if (method === 'endstop') targets = [target(reading, 'endstop', 'stepper_z', 'position_endstop', null, null)];
  else {
    const named = probe && typeof probe.name === 'string' && probe.name ? probe.name : null;
    const section = named ?? ['probe', 'bltouch', 'smart_effector'].find((name) => optionOf(sectionOf(settings, name), 'z_offset') !== null) ?? 'probe';
    if (section.toLowerCase() === 'idex_probe') {
      const tool = toolOf(probe?.active_tool) ?? toolOf(probe?.default_tool);
      if (tool !== null) targets = [target(reading, 'probe', section, `probe${tool}_z_offset`, tool, null)];
    } else {
      targets = [target(reading, 'probe', section, 'z_offset', null, numberOf(probe?.z_offset))];
    }
  }
  return targets.length ? { kind: 'ready', method, targets } : { kind: 'unsupported' };
}

export function defaultTarget(targets: readonly SaveTarget[], activeExtruder: string): SaveTarget | null {
  if (targets.length === 1) return targets[0]!;
  const tool = activeExtruder === 'extruder' ? 0 : activeExtruder === 'extruder1' ? 1 : null;
  return targets.find((entry) => entry.tool !== null && entry.tool === tool) ?? null;
}

export const round3 = (value: number) => Math.round(value * 1000) / 1000;
export const newValue = (configured: number | null, babystep: number | null) => (configured === null || babystep === null ? null : round3(configured - babystep));
export const sameValue = (a: number | null, b: number | null) => (a === null || b === null ? a === b : Math.abs(a - b) <= EPSILON);
export const babystepDirection = (babystep: number | null) => (babystep === null ? 'none' : babystep > EPSILON ? 'farther' : babystep < -EPSILON ? 'closer' : 'none');
/** Three decimals with a true minus sign. */
export const showMm = (value: number, language: string) => `${value < 0 ? '\u2212' : ''}${formatNumber(Math.abs(value), 3, language)}`;

export function blockOf(reading: ZOffsetReading, entry: SaveTarget): Block | null {
  if (babystepDirection(reading.babystepMm) === 'none') return 'no-babystep';
  if (reading.klipperState !== 'ready') return 'not-ready';
  if (entry.method === 'idex-stage') {
    if (reading.commands === null) return 'module-unknown';
    if (!has(reading.commands, IDEX_STAGE)) return 'module-outdated';
  }
  if (entry.running !== null && entry.configured !== null && !sameValue(entry.running, entry.configured)) return 'running-changed';
  return null;
}

export function applyCommand(entry: SaveTarget, value: number | null): string {
  if (entry.method === 'idex-stage') return `IDEX_PROBE_STAGE_Z_OFFSET TOOL=${entry.tool} Z=${(value ?? 0).toFixed(3)}`;
  return entry.method === 'probe' ? APPLY_PROBE : APPLY_ENDSTOP;
}

export type SaveOutcome =
  | { kind: 'forbidden' }
  | { kind: 'rejected'; message: string }
  | { kind: 'unverified' }
  | { kind: 'staged' }
  | { kind: 'notQueued' }
  | { kind: 'mismatch'; found: number }
  | { kind: 'noReply' };

/** "HTTP <code>: <message>" split; null for other errors. */
function httpError(error: string): { code: number; message: string } | null {
  const match = /^HTTP (\d{3}): ?([\s\S]*)$/.exec(error);
  return match ? { code: Number(match[1]), message: match[2] ?? '' } : null;
}

/** A refusal that needs no queue read: 403, or another 4xx. */
export function refusalOf(sent: Result<unknown>): SaveOutcome | null {
  if (sent.success) return null;
  const http = httpError(sent.error);
  if (http?.code === 403) return { kind: 'forbidden' };
  if (http && http.code < 500) return { kind: 'rejected', message: http.message };
  return null;
}

/** What the queue read after the command says. */
export function classifySave(sent: Result<unknown>, queue: Result<unknown>, entry: SaveTarget, expected: number | null): SaveOutcome {
  if (!queue.success) return { kind: 'unverified' };
  const data = queue.data;
  const configfile = isObj(data) && isObj(data.status) && isObj(data.status.configfile) ? data.status.configfile : {};
  const pending = isObj(configfile.save_config_pending_items) ? configfile.save_config_pending_items : {};
  const found = optionOf(sectionOf(pending, entry.section), entry.option);
  if (found !== null && (expected === null || sameValue(found, expected))) return { kind: 'staged' };
  if (!sent.success) return { kind: 'noReply' };
  if (found === null || expected === null) return { kind: 'notQueued' };
  return { kind: 'mismatch', found };
}
