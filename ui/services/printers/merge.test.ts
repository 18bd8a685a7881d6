import { describe, expect, it } from 'vitest';
import { LINKED_PRINTER_PROXY, mergePrinters, type PrinterVpn } from './endpoint';
import { reconcileRemoteDialog } from './PrinterProvider';
import type { HubPrinter, LocalPrinter } from './printerRecord';

const local = (id: string, extra: Partial<LocalPrinter> = {}): LocalPrinter => ({ source: 'local', id, name: id, host: '192.168.1.5', port: null, addedAt: 'x', ...extra });
const hub = (id: number, extra: Partial<HubPrinter> = {}): HubPrinter => ({ source: 'cloud', id, printer_model_key: `m${id}`, ...extra });
const down: PrinterVpn = { connected: false, allowedIps: [], printersFailed: true };
const up: PrinterVpn = { connected: true, allowedIps: ['10.20.0.0/16'], printersFailed: false };

describe('mergePrinters', () => {
  it('lists local printers first with the linked model key, then unlinked hub devices in hub order', () => {
    const merged = mergePrinters([local('local:a', { hubDeviceId: 42 }), local('local:b')], [hub(7), hub(42), hub(3)], new Set(), down);
    expect(merged.map((p) => p.id)).toEqual(['local:a', 'local:b', 7, 3]);
    expect(merged[0]).toMatchObject({ printer_model_key: 'm42', printerVpnFailed: false });
    expect(merged[1]!.printer_model_key).toBeUndefined();
  });

  it.each([
    ['reachable', false, hub(42, { vpn: { ip_address: '100.64.0.42' } }), up, undefined, false],
    ['VPN address, VPN up', true, hub(42, { vpn: { ip_address: '100.64.0.42' } }), up, '100.64.0.42', false],
    ['client address in the allowed list', true, hub(42, { client_ip: '10.20.1.1' }), up, '10.20.1.1', false],
    ['client address outside the list', true, hub(42, { client_ip: '10.30.1.1' }), up, undefined, false],
    ['VPN down, its attempt failed', true, hub(42, { vpn: { ip_address: '100.64.0.42' } }), down, undefined, true],
    ['same address as the LAN', true, hub(42, { client_ip: '192.168.1.5' }), down, undefined, false],
    ['no address', true, hub(42), down, undefined, false],
  ])('%s', (_, unreachable, device, vpn, proxyHost, failed) => {
    const [printer] = mergePrinters([local('local:a', { hubDeviceId: 42 })], [device], new Set(unreachable ? ['local:a'] : []), vpn);
    const proxy = (printer as unknown as Record<symbol, { host: string; port: number; source: string; deviceId: number }>)[LINKED_PRINTER_PROXY];
    expect(proxy?.host).toBe(proxyHost);
    if (proxy) expect(proxy).toMatchObject({ source: 'cloud', port: 7200, deviceId: 42 });
    expect(printer!.printerVpnFailed).toBe(failed);
  });
});

describe('reconcileRemoteDialog', () => {
  const printers = [local('local:a', { hubDeviceId: 4 }), local('local:b')];
  it.each([
    [{ id: 'local:a', remove: true, sub: 'acc' }, 'acc', { id: 'local:a', remove: true, sub: 'acc' }],
    [{ id: 'local:a', remove: true, sub: 'acc' }, 'other', null],
    [{ id: 'local:a', remove: true, sub: 'acc' }, null, null],
    [{ id: 'local:a', remove: false, sub: null }, 'acc', { id: 'local:a', remove: true, sub: 'acc' }],
    [{ id: 'local:b', remove: false, sub: null }, 'acc', { id: 'local:b', remove: false, sub: 'acc' }],
    [{ id: 'local:b', remove: false, sub: null }, null, { id: 'local:b', remove: false, sub: null }],
  ])('%j with account %s', (request, sub, expected) => expect(reconcileRemoteDialog(request, sub, printers)).toEqual(expected));
});
