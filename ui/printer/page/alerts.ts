// Rules of the printer page's alerts and the save-config banner.
import { isObj } from '../../services/printers/moonraker/fields';
import { readStatus, type KlippyState } from '../../services/printers/status';
import { isKlippyFault } from '../../services/printers/moonraker/klipperObjects';

export interface AlertItem {
  id: string;
  type: 'warning' | 'error';
  source: 'moonraker' | 'klipper';
  titleKey: string;
  message: string;
  /** Message given by key (with values) instead of text. */
  messageKey?: { key: string; values?: Record<string, string> };
}

export const KLIPPER_ALERT_LIMIT = 4;
const COLD_EXTRUDE = /^(?:error:?\s*)?Extrude below minimum temp\b/i;

/** The Klipper alert of a console line, or null when the line is no error. */
export function klipperAlertOf(line: string): AlertItem | null {
  const start = line.trimStart();
  if (!/^(!!|Error|error)/.test(start)) return null;
  const message = start.replace(/^!!\s*/, '').trim();
  if (!message) return null;
  const id = `klipper-console-${message.slice(0, 64)}`;
  if (COLD_EXTRUDE.test(message)) return { id, type: 'warning', source: 'klipper', titleKey: 'pp.extrusionUnavailable', message, messageKey: { key: 'pp.extrusionColdHint' } };
  return { id, type: 'error', source: 'klipper', titleKey: 'pp.klipperError', message };
}

/** Adds an item: a same-id item moves to the end; only the newest four stay. */
export function addKlipperAlert(list: readonly AlertItem[], item: AlertItem): AlertItem[] {
  return [...list.filter((old) => old.id !== item.id), item].slice(-KLIPPER_ALERT_LIMIT);
}

export function moonrakerAlertsOf(info: unknown): AlertItem[] {
  const result = isObj(info) ? info : {};
  const warnings = Array.isArray(result.warnings) ? result.warnings.filter((w): w is string => typeof w === 'string') : [];
  const items: AlertItem[] = warnings.map((warning, index) => ({
    id: `mr-warn-${index}-${warning.slice(0, 32)}`,
    type: 'warning',
    source: 'moonraker',
    titleKey: 'pp.moonrakerWarning',
    message: warning,
  }));
  const failed = Array.isArray(result.failed_components) ? result.failed_components.map(String) : [];
  if (failed.length)
    items.push({
      id: `mr-failed-${failed.join(',')}`,
      type: 'error',
      source: 'moonraker',
      titleKey: 'pp.moonrakerComponentsError',
      message: failed.join(', '),
      messageKey: { key: 'pp.moonrakerFailedComponents', values: { list: failed.join(', ') } },
    });
  return items;
}

const firstLine = (text: string) => text.split('\n', 1)[0]!.trim();

/**
 * Unmuted items, errors first, without repeats of a first line already shown (the Klipper state message counts).
 * Klipper's error lines count only while Klipper itself is in error or shut down: a refused command is the console's.
 */
export function visibleAlerts(moonraker: readonly AlertItem[], klipper: readonly AlertItem[], muted: ReadonlySet<string>, klippy: KlippyState): AlertItem[] {
  const klipperShown = isKlippyFault(klippy.state) ? klipper : klipper.filter((item) => item.type !== 'error');
  const items = [...moonraker, ...klipperShown].filter((item) => !muted.has(item.id));
  const klipperMessage = klippy.message;
  const ordered = [...items.filter((item) => item.type === 'error'), ...items.filter((item) => item.type !== 'error')];
  const seen = new Set<string>();
  if (klipperMessage.trim()) seen.add(firstLine(klipperMessage));
  return ordered.filter((item) => {
    const line = firstLine(item.message);
    if (seen.has(line)) return false;
    seen.add(line);
    return true;
  });
}

const IGNORED_SAVE_ITEMS = new Set(['bed_mesh purge_strip', 'bed_mesh job']);

export const shownSaveItems = (items: readonly string[]) => items.filter((item) => !IGNORED_SAVE_ITEMS.has(item));

export function saveConfigSignature(items: readonly string[]): string {
  const shown = shownSaveItems(items);
  return shown.length ? [...shown].sort().join('\n') : '(unnamed)';
}

export function showsSaveConfigBanner(state: { pending: boolean; items: string[] }, dismissed: string | null): boolean {
  if (!state.pending) return false;
  if (state.items.length > 0 && shownSaveItems(state.items).length === 0) return false;
  return dismissed !== saveConfigSignature(state.items);
}

/** Why SAVE_CONFIG may not run now (a text key), or null when it may. */
export function saveConfigRefusal(query: { success: boolean; data?: unknown }): string | null {
  const unknown = 'pp.saveConfigRefusedUnknown';
  if (!query.success || !isObj(query.data) || !isObj(query.data.status)) return unknown;
  const { webhooks, printStats } = readStatus(query.data.status);
  const klippy = webhooks?.state;
  if (klippy === undefined) return unknown;
  if (klippy !== 'ready') return 'pp.saveConfigRefusedNotReady';
  const print = printStats?.state;
  if (print === undefined) return unknown;
  return print === 'printing' || print === 'paused' ? 'pp.saveConfigRefusedPrinting' : null;
}
