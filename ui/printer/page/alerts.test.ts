import { describe, expect, it } from 'vitest';
import type { KlippyState } from '../../services/printers/status';
import { addKlipperAlert, klipperAlertOf, moonrakerAlertsOf, saveConfigRefusal, saveConfigSignature, showsSaveConfigBanner, visibleAlerts } from './alerts';

describe('alerts', () => {
  it.each([
    ['!! Unknown command:"FOO"', 'error', 'Unknown command:"FOO"'],
    ['  Error: Move out of range', 'error', 'Error: Move out of range'],
    ['!! Extrude below minimum temp', 'warning', 'Extrude below minimum temp'],
    ['// echo', null, null],
    ['!!   ', null, null],
  ])('%s', (line, type, message) => {
    const item = klipperAlertOf(line);
    expect(item?.type ?? null).toBe(type);
    expect(item?.message ?? null).toBe(message);
  });

  it('dedupes, keeps the newest four and hides the banner message', () => {
    let list = ['a', 'b', 'a', 'c', 'd', 'e'].map((text) => klipperAlertOf(`!! ${text}`)!).reduce(addKlipperAlert, []);
    expect(list.map((item) => item.message)).toEqual(['a', 'c', 'd', 'e']);
    list = addKlipperAlert(list, klipperAlertOf('!! MCU lost\nmore')!);
    const moonraker = moonrakerAlertsOf({ warnings: ['slow disk'], failed_components: ['spoolman'] });
    const shown = visibleAlerts(moonraker, list, new Set([list[1]!.id]), { state: 'shutdown', message: 'MCU lost' });
    expect(shown.map((item) => item.id)).toEqual(['mr-failed-spoolman', 'klipper-console-c', 'klipper-console-e', 'mr-warn-0-slow disk']);
  });

  it("shows Klipper's error lines only while Klipper is in error or shut down", () => {
    const list = ['!! Unknown command:"FOO_BAR"', '!! Extrude below minimum temp'].map((line) => klipperAlertOf(line)!).reduce(addKlipperAlert, []);
    const shown = (state: KlippyState['state']) => visibleAlerts([], list, new Set(), { state, message: '' }).map((item) => item.titleKey);
    expect(shown('ready')).toEqual(['pp.extrusionUnavailable']);
    expect(shown('startup')).toEqual(['pp.extrusionUnavailable']);
    expect(shown('error')).toEqual(['pp.klipperError', 'pp.extrusionUnavailable']);
    expect(shown('shutdown')).toEqual(['pp.klipperError', 'pp.extrusionUnavailable']);
  });
});

describe('save config', () => {
  it.each([
    [{ pending: true, items: ['bed_mesh purge_strip'] }, null, false],
    [{ pending: true, items: ['bed_mesh default', 'probe'] }, null, true],
    [{ pending: true, items: ['probe', 'bed_mesh default'] }, 'bed_mesh default\nprobe', false],
    [{ pending: true, items: ['probe', 'bed_mesh default', 'extruder'] }, 'bed_mesh default\nprobe', true],
    [{ pending: true, items: [] }, null, true],
    [{ pending: false, items: ['probe'] }, null, false],
  ])('banner for %j dismissed %s', (state, dismissed, shown) => expect(showsSaveConfigBanner(state, dismissed)).toBe(shown));

  it('signs an empty set as unnamed', () => expect(saveConfigSignature(['bed_mesh job'])).toBe('(unnamed)'));

  const query = (webhooks?: string, print?: string) => ({
    success: true,
    data: { status: { ...(webhooks ? { webhooks: { state: webhooks } } : {}), ...(print ? { print_stats: { state: print } } : {}) } },
  });
  it.each([
    [{ success: false }, 'pp.saveConfigRefusedUnknown'],
    [query(), 'pp.saveConfigRefusedUnknown'],
    [query('shutdown', 'standby'), 'pp.saveConfigRefusedNotReady'],
    [query('ready'), 'pp.saveConfigRefusedUnknown'],
    [query('ready', 'printing'), 'pp.saveConfigRefusedPrinting'],
    [query('ready', 'paused'), 'pp.saveConfigRefusedPrinting'],
    [query('ready', 'complete'), null],
  ])('refusal %#', (answer, key) => expect(saveConfigRefusal(answer)).toBe(key));
});
