// Whether the VPN of this computer routes an address: the routes and the
// hub devices' VPN addresses, set while signed in with the VPN connected.
import { isIPv4Address } from '../../hub/printerNetwork';

export interface VpnRouteContext {
  routes: readonly string[];
  deviceAddresses: ReadonlyMap<number, string> | Record<number, string>;
}

let context: VpnRouteContext | null = null;

export function setVpnRouteContext(next: VpnRouteContext | null): void {
  context = next;
}

const toNumber = (ip: string) => ip.split('.').reduce((value, part) => value * 256 + Number(part), 0);

/** True when `host` lies in one entry "a.b.c.d[/n]"; a prefix over 32 or a malformed entry admits nothing. */
export function inRouteEntry(host: string, entry: string): boolean {
  const match = /^(\d{1,3}(?:\.\d{1,3}){3})(?:\/(\d{1,2}))?$/.exec(entry.trim());
  if (!match || !isIPv4Address(match[1]!)) return false;
  const bits = match[2] === undefined ? 32 : Number(match[2]);
  if (bits > 32) return false;
  const shift = 32 - bits;
  // Compare the first `bits` bits; division keeps the numbers unsigned.
  return Math.floor(toNumber(host) / 2 ** shift) === Math.floor(toNumber(match[1]!) / 2 ** shift);
}

export function inRoutes(host: string, routes: readonly string[]): boolean {
  return isIPv4Address(host) && routes.some((route) => route.split(',').some((entry) => inRouteEntry(host, entry)));
}

function deviceAddress(deviceId: number): string | undefined {
  const addresses = context?.deviceAddresses;
  if (!addresses) return undefined;
  return addresses instanceof Map ? addresses.get(deviceId) : (addresses as Record<number, string>)[deviceId];
}

export function isVpnRoutedHost(host: string, deviceId?: number): boolean {
  if (!context || !isIPv4Address(host)) return false;
  if (deviceId !== undefined && deviceAddress(deviceId) === host) return true;
  return inRoutes(host, context.routes);
}
