// Which URLs address a printer on the private network or the VPN range.

/** Dotted-decimal IPv4 literal: four numbers 0-255 without leading zeros. */
export function isIPv4Address(text: string): boolean {
  const parts = text.split('.');
  if (parts.length !== 4) return false;
  return parts.every((part) => /^(0|[1-9]\d{0,2})$/.test(part) && Number(part) <= 255);
}

export function isPrivatePrinterUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== 'http:' || !isIPv4Address(parsed.hostname)) return false;
  const [a, b] = parsed.hostname.split('.').map(Number);
  return (
    a === 10 ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && b === 168) ||
    a === 127 ||
    (a === 100 && b >= 64 && b <= 127)
  );
}
