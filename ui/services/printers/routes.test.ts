import { describe, expect, it } from 'vitest';
import type { PrinterRecord } from './printerRecord';
import { findPrinterByRouteId, printerPath, printerRoute, printerRouteId } from './routes';

const local = (id: string, extra: Record<string, unknown> = {}): PrinterRecord => ({
  source: 'local',
  id,
  name: id,
  host: '10.0.0.2',
  port: null,
  addedAt: '2025-01-01',
  ...extra,
});
const hub = (id: number, serial: string | null): PrinterRecord => ({ source: 'cloud', id, printer_serial: serial });

describe('printer routes', () => {
  it.each([
    ['a local printer', local('local:ab'), 'local:ab'],
    ['a local printer that also carries a serial', local('local:ab', { printer_serial: 'S9' }), 'local:ab'],
    ['a hub printer', hub(7, 'SN-9'), 'SN-9'],
    ['a hub printer with an empty serial', hub(42, ''), '42'],
    ['a hub printer without a serial', hub(42, null), '42'],
  ])('%s is routed by %s', (_, printer, routeId) => expect(printerRouteId(printer)).toBe(routeId));

  it('builds page and tab paths with the route id encoded', () => {
    expect(printerPath('local:a b', 'console')).toBe('/printer/local%3Aa%20b/console');
    expect(printerPath('7', null)).toBe('/printer/7');
    expect(printerRoute(hub(7, 'SN-9'), 'files')).toBe('/printer/SN-9/files');
    expect(printerRoute(local('local:ab'))).toBe('/printer/local%3Aab');
  });

  it('prefers a route-id match anywhere over an id match', () => {
    const byId = hub(42, 'S1');
    const bySerial = hub(7, '42');
    expect(printerRouteId(hub(42, ''))).toBe('42');
    expect(findPrinterByRouteId([byId, bySerial], '42')).toBe(bySerial);
    expect(findPrinterByRouteId([byId], '42')).toBe(byId);
    expect(findPrinterByRouteId([byId], 'nope')).toBeUndefined();
  });
});
