// Host statistics: load colours, core order, memory sizes and uptime words.
import { formatNumber } from '../../kit/format';
import { isObj } from '../../services/printers/moonraker/fields';
import { LOAD } from '../../styles/palette';

export interface ProcStats {
  cpuTemp: number | null;
  cpu: number | null;
  cores: [string, number][];
  memory: { total: number; available: number; used: number } | null;
  uptime: number;
  connections: number;
}

export function procStatsOf(result: unknown): ProcStats {
  const data = isObj(result) ? result : {};
  const usage = isObj(data.system_cpu_usage) ? data.system_cpu_usage : {};
  const memory = isObj(data.system_memory) ? data.system_memory : null;
  const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : null);
  const cores = Object.entries(usage)
    .filter(([key, value]) => key !== 'cpu' && key.startsWith('cpu') && typeof value === 'number')
    .sort(([a], [b]) => a.localeCompare(b, undefined, { numeric: true })) as [string, number][];
  return {
    cpuTemp: number(data.cpu_temp),
    cpu: number(usage.cpu),
    cores,
    memory: memory ? { total: number(memory.total) ?? 0, available: number(memory.available) ?? 0, used: number(memory.used) ?? 0 } : null,
    uptime: number(data.system_uptime) ?? 0,
    connections: number(data.websocket_connections) ?? 0,
  };
}

export const loadColour = (value: number | null) => (value === null ? LOAD.unknown : value >= 80 ? LOAD.high : value >= 60 ? LOAD.busy : LOAD.light);

/** A size given in KiB: GB with one decimal from 1 GiB, MB from 1 MiB, else KB. */
export function kibText(kib: number, units: { gb: string; mb: string; kb: string }, language: string): string {
  if (kib <= 0) return '0 B';
  if (kib >= 1048576) return `${formatNumber(kib / 1048576, 1, language)} ${units.gb}`;
  if (kib >= 1024) return `${Math.round(kib / 1024)} ${units.mb}`;
  return `${Math.round(kib)} ${units.kb}`;
}

export type DayForm = 'one' | 'few' | 'many';
export function dayForm(days: number): DayForm {
  if (days % 10 === 1 && days % 100 !== 11) return 'one';
  if (days % 10 >= 2 && days % 10 <= 4 && !(days % 100 >= 10 && days % 100 <= 19)) return 'few';
  return 'many';
}

export function uptimeParts(seconds: number): { days: number; hours: number; minutes: number } {
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return { days, hours, minutes };
}

export const CPU_HISTORY = 30;
export const withCpuSample = (history: readonly number[], value: number | null) => (value === null ? [...history] : [...history, value].slice(-CPU_HISTORY));
