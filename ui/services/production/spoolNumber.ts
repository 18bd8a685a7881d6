// Spool numbers (№ 42) and 8-character spool codes, typed, scanned from a
// label link or read aloud.
import type { Spool } from './inventoryApi';

export const MAX_SPOOL_NUMBER = 9_999_999;
export const SPOOL_CODE_ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

export function spoolNumber(spool: Pick<Spool, 'number'>): number | null {
  const n = spool.number;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : null;
}

export const formatSpoolNumber = (n: number) => `№ ${n}`;

export type SpoolQuery = { kind: 'number'; number: number } | { kind: 'code'; code: string };

export function parseSpoolQuery(text: string): SpoolQuery | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const match = /^[№#]?\s*(\d{1,7})$/.exec(trimmed);
  if (match && Number(match[1]) > 0) return { kind: 'number', number: Number(match[1]) };
  return { kind: 'code', code: trimmed };
}

export function normaliseSpoolCode(text: string): string | null {
  let value = text.trim();
  const link = value.lastIndexOf('/s/');
  if (link >= 0) value = value.slice(link + 3);
  value = value
    .split('?')[0]
    .split('#')[0]
    .replace(/^\/+|\/+$/g, '');
  value = value
    .toUpperCase()
    .replace(/[\s\-–—]/g, '')
    .replace(/[IL]/g, '1')
    .replace(/O/g, '0');
  return value.length === 8 && [...value].every((c) => SPOOL_CODE_ALPHABET.includes(c)) ? value : null;
}

export function formatSpoolCode(code: string): string {
  return code.length === 8 ? `${code.slice(0, 4)}-${code.slice(4)}` : code;
}

/** The first spool that is not written off with the queried number or code. */
export function findSpool<T extends Pick<Spool, 'number' | 'code' | 'state'>>(spools: T[], query: string): T | null {
  const parsed = parseSpoolQuery(query);
  if (!parsed) return null;
  const live = spools.filter((spool) => spool.state !== 'written_off');
  if (parsed.kind === 'number') return live.find((spool) => spoolNumber(spool) === parsed.number) ?? null;
  const code = normaliseSpoolCode(parsed.code);
  return code === null ? null : (live.find((spool) => spool.code === code) ?? null);
}

/** The spool's public link, printed as its label's QR code. */
export const spoolLink = (publicBase: string, code: string) => `${publicBase}/s/${code}`;
