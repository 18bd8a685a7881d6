import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { isIPv4Address, isPrinterNetworkUrl, parsePrinterAddress } from './printerNetwork';

describe('isIPv4Address', () => {
  it.each([
    ['192.168.1.5', true],
    ['0.0.0.0', true],
    ['255.255.255.255', true],
    ['256.1.1.1', false],
    ['192.168.001.1', false],
    ['01.2.3.4', false],
    ['1.2.3', false],
    ['1.2.3.4.5', false],
    [' 1.2.3.4', false],
    ['1.2.3.-4', false],
    ['a.b.c.d', false],
  ])('%s → %s', (text, expected) => expect(isIPv4Address(text)).toBe(expected));
});

describe('isPrinterNetworkUrl', () => {
  it.each([
    ['http://10.0.0.1/', true],
    ['http://172.16.0.1/', true],
    ['http://172.31.255.1/', true],
    ['http://172.32.0.1/', false],
    ['http://172.15.0.1/', false],
    ['http://192.168.5.5:7125/x', true],
    ['http://192.169.5.5/', false],
    ['http://127.0.0.2:7125/', true],
    ['http://100.64.0.1/', true],
    ['http://100.64.0.1:7125/', true],
    ['https://100.64.0.1/', false],
    ['http://169.254.1.1/', false],
    ['http://100.127.255.1/', true],
    ['http://100.128.0.1/', false],
    ['http://8.8.8.8/', false],
    ['https://10.0.0.1/', false],
    ['ws://10.0.0.1/', false],
    ['http://printer.local/', false],
    ['http://0xa.0.0.1/', true],
    ['http://[::1]/', false],
    ['not a url', false],
  ])('%s → %s', (url, expected) => expect(isPrinterNetworkUrl(url)).toBe(expected));
});

describe('parsePrinterAddress', () => {
  it.each([
    ['http://192.168.1.50:7125/printer', '', { ok: true, host: '192.168.1.50', port: 7125 }],
    ['http://192.168.1.50:7125/printer', '80', { ok: true, host: '192.168.1.50', port: 80 }],
    ['192.168.1.50', '', { ok: true, host: '192.168.1.50', port: null }],
    ['  HTTPS://10.0.0.2?x#y ', '', { ok: true, host: '10.0.0.2', port: null }],
    ['10.0.0.2:99999', '7125', { ok: true, host: '10.0.0.2', port: 7125 }],
    ['10.0.0.2:', ' ', { ok: true, host: '10.0.0.2', port: null }],
    ['printer.local', '', { ok: false, reason: 'invalid_host' }],
    ['ftp://192.168.1.50', '', { ok: false, reason: 'invalid_host' }],
    ['192.168.1.050', '', { ok: false, reason: 'invalid_host' }],
    ['192.168.1.50:0', '', { ok: false, reason: 'invalid_port' }],
    ['192.168.1.50:7125.5', '', { ok: false, reason: 'invalid_port' }],
    ['192.168.1.50', '65536', { ok: false, reason: 'invalid_port' }],
    ['192.168.1.50', 'abc', { ok: false, reason: 'invalid_port' }],
    ['   ', '', { ok: false, reason: 'empty' }],
    ['http:///path', '', { ok: false, reason: 'empty' }],
  ])('%s with port %s', (address, port, expected) => expect(parsePrinterAddress(address, port)).toEqual(expected));
});

describe('the ranges of the printer network', () => {
  // The backend's table (libs/common/printer_network) owns the ranges; this copy must admit the same hosts.
  const header = readFileSync(new URL('../../../libs/common/printer_network/printer_network.hpp', import.meta.url), 'utf8');
  const rows = (name: string) => {
    const body = new RegExp(`${name}\\b[^;]*;`).exec(header)?.[0] ?? '';
    return [...body.matchAll(/\{ (\d+), (\d+), (\d+) \}/g)].map(([, first, second, prefix]) => ({ first: Number(first), second: Number(second), prefix: Number(prefix) }));
  };
  const ranges = [...rows('kPrinterNetworks'), ...rows('kLoopback')];
  const inRanges = (a: number, b: number) => ranges.some(({ first, second, prefix }) => a === first && b >> (16 - prefix) === second >> (16 - prefix));

  it('reads the four printer networks and loopback from the backend', () => {
    expect(ranges.map(({ first, second, prefix }) => `${first}.${second}/${prefix}`)).toEqual(['10.0/8', '172.16/12', '192.168/16', '100.64/10', '127.0/8']);
  });

  it('admits exactly the hosts of those ranges', () => {
    const firsts = [...new Set(ranges.flatMap(({ first }) => [first - 1, first, first + 1]))];
    const wrong: string[] = [];
    for (const a of firsts) for (let b = 0; b < 256; b += 1) if (isPrinterNetworkUrl(`http://${a}.${b}.0.1/`) !== inRanges(a, b)) wrong.push(`${a}.${b}.0.1`);
    expect(wrong).toEqual([]);
  });
});
