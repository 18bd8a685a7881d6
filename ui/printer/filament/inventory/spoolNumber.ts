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
