// Spool short codes: 8 characters of the inventory's code alphabet, typed or
// read from a scanned label link.
const CODE_ALPHABET = /^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{8}$/;

export const MAX_SPOOL_NUMBER = 9999999;

/** The canonical code a text names, or null. */
export function normaliseSpoolCode(text: string): string | null {
  let code = text.trim();
  const link = code.lastIndexOf('/s/');
  if (link >= 0) code = code.slice(link + 3);
  code = code.split('?')[0].split('#')[0].replace(/^\/+|\/+$/g, '');
  code = code.toUpperCase().replace(/[\s\-–—]/g, '').replace(/[IL]/g, '1').replace(/O/g, '0');
  return CODE_ALPHABET.test(code) ? code : null;
}

export type SpoolQuery = { kind: 'number'; number: number } | { kind: 'code'; code: string };

/** A typed query: "№ 42", "#42" or "42" is a number, anything else a code text. */
export function parseSpoolQuery(text: string): SpoolQuery | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const match = /^[№#]?\s*(\d{1,7})$/.exec(trimmed);
  if (match && Number(match[1]) > 0) return { kind: 'number', number: Number(match[1]) };
  return { kind: 'code', code: trimmed };
}

interface FindableSpool {
  code: string;
  number?: number | null;
  state?: string;
}

/** Among spools not written off, the one with that number or code. */
export function findSpool<T extends FindableSpool>(spools: readonly T[], query: SpoolQuery): T | null {
  const live = spools.filter((spool) => spool.state !== 'written_off');
  if (query.kind === 'number') return live.find((spool) => spool.number === query.number) ?? null;
  const code = normaliseSpoolCode(query.code);
  return code ? (live.find((spool) => spool.code === code) ?? null) : null;
}
