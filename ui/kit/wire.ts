// Wire helpers: tolerant readers for JSON answers, each giving the value in
// the wanted shape or null, and the Base64 of bytes sent inside JSON.

export function asObject(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function asText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

export function asNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function asMember<T>(value: unknown, allowed: readonly T[]): T | null {
  return allowed.find((member) => member === value) ?? null;
}

export function asList<T>(value: unknown, read: (item: unknown) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  return value.map(read).filter((item): item is T => item !== null);
}

const BASE64_SLICE = 32_768;

/** Standard Base64 of the whole byte array: bytes become text in slices, then one encode, so padding only ends it. */
export function base64Of(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += BASE64_SLICE) {
    let binary = '';
    const slice = bytes.subarray(start, start + BASE64_SLICE);
    for (let i = 0; i < slice.length; i += 1) binary += String.fromCharCode(slice[i]!);
    parts.push(binary);
  }
  return btoa(parts.join(''));
}
