// The interface's logger: console output at warn and above, and the same
// records, sanitised and rate-limited, forwarded to the backend log.
import { invoke, isBackendAvailable } from './index';
import { sanitizeLogText } from './sanitize';

type Level = 'debug' | 'info' | 'warn' | 'error';
const LEVELS: Record<Level, number> = { debug: 0, info: 1, warn: 2, error: 3 };
const THRESHOLD = LEVELS.warn;

const REPEAT_WINDOW_MS = 60_000;
const MAX_KEYS = 200;
// Levels of the framework's log facility.
const BACKEND_LEVEL: Record<'warn' | 'error', number> = { warn: 3, error: 5 };

interface RepeatRecord {
  openedAt: number;
  suppressed: number;
}

const repeats = new Map<string, RepeatRecord>();
let forwardingFailed = false;

/** Returns the count suppressed in the key's previous window, or null to drop the record. */
function passRepeatGate(key: string, now: number): number | null {
  const known = repeats.get(key);
  if (known && now >= known.openedAt && now - known.openedAt < REPEAT_WINDOW_MS) {
    known.suppressed += 1;
    return null;
  }
  if (!known && repeats.size >= MAX_KEYS) repeats.clear();
  repeats.set(key, { openedAt: now, suppressed: 0 });
  return known?.suppressed ?? 0;
}

function reportForwardingFailure(error: unknown): void {
  if (forwardingFailed) return;
  forwardingFailed = true;
  console.warn('[logger] backend log unavailable, logging to the console only:', error);
}

function forward(level: 'warn' | 'error', message: unknown, args: unknown[]): void {
  if (!isBackendAvailable()) return;
  try {
    const text = sanitizeLogText(message, ...args);
    const suppressed = passRepeatGate(`${level}|${text}`, Date.now());
    if (suppressed === null) return;
    const suffix = suppressed > 0 ? ` [повторов подавлено: ${suppressed}]` : '';
    invoke('plugin:log|log', { level: BACKEND_LEVEL[level], message: text + suffix }).catch(reportForwardingFailure);
  } catch (error) {
    reportForwardingFailure(error);
  }
}

function clock(): string {
  return new Date().toISOString().slice(11, 23);
}

function write(level: Level, message: unknown, args: unknown[]): void {
  if (LEVELS[level] < THRESHOLD) return;
  const method = level === 'error' ? console.error : console.warn;
  method(`[${clock()}] [${level.toUpperCase()}] ${String(message)}`, ...args);
  forward(level as 'warn' | 'error', message, args);
}

export const logger = {
  debug: (message: unknown, ...args: unknown[]) => write('debug', message, args),
  info: (message: unknown, ...args: unknown[]) => write('info', message, args),
  warn: (message: unknown, ...args: unknown[]) => write('warn', message, args),
  error: (message: unknown, ...args: unknown[]) => write('error', message, args),
};
