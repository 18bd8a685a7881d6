// Which URLs address a printer on the private network or the VPN range.

/** Dotted-decimal IPv4 literal: four numbers 0-255 without leading zeros. */
export function isIPv4Address(text: string): boolean {
  const parts = text.split('.');
  if (parts.length !== 4) return false;
  return parts.every((part) => /^(0|[1-9]\d{0,2})$/.test(part) && Number(part) <= 255);
}

/** Plain-HTTP URL whose host is a private-network, loopback or VPN-range IPv4 literal. */
export function isPrinterNetworkUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== 'http:' || !isIPv4Address(parsed.hostname)) return false;
  const [a, b] = parsed.hostname.split('.').map(Number);
  return a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || a === 127 || (a === 100 && b >= 64 && b <= 127);
}

export type PrinterAddress = { ok: true; host: string; port: number | null } | { ok: false; reason: 'empty' | 'invalid_host' | 'invalid_port' };

const SCHEME = /^([a-z][a-z0-9+.-]*):\/\//i;

/** Empty text gives null (no port); undefined when the text is not a port 1-65535. */
function readPort(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const port = Number(trimmed);
  return Number.isInteger(port) && port >= 1 && port <= 65535 ? port : undefined;
}

/** Reads a printer address a user typed; a separate port text wins over one in the address. */
export function parsePrinterAddress(address: string, portText = ''): PrinterAddress {
  let text = address.trim();
  const scheme = SCHEME.exec(text);
  if (scheme) {
    const name = scheme[1]!.toLowerCase();
    if (name !== 'http' && name !== 'https') return { ok: false, reason: 'invalid_host' };
    text = text.slice(scheme[0].length);
  }
  text = text.split(/[/?#]/, 1)[0]!.trim();
  if (!text) return { ok: false, reason: 'empty' };
  const colon = text.lastIndexOf(':');
  const host = colon < 0 ? text : text.slice(0, colon);
  const portPart = colon < 0 ? '' : text.slice(colon + 1);
  if (!isIPv4Address(host)) return { ok: false, reason: 'invalid_host' };
  const given = readPort(portText);
  if (given === undefined) return { ok: false, reason: 'invalid_port' };
  if (given !== null) return { ok: true, host, port: given };
  const inAddress = readPort(portPart);
  if (inAddress === undefined) return { ok: false, reason: 'invalid_port' };
  return { ok: true, host, port: inAddress };
}
