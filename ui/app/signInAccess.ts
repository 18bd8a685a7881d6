// Which paths are open without sign-in: the dashboard and local printers' pages, while any exist.
import type { PrinterRecord } from '../services/printers/printerRecord';

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

export function openWithoutSignIn(printers: PrinterRecord[], path: string): boolean {
  const local = printers.filter((p) => p.source === 'local');
  if (local.length === 0) return false;
  if (path === '/' || path === '/dashboard') return true;
  // A printer path may carry its id percent-encoded ("local%3A…") or as it is.
  const printerPath = /^\/printer\/([^/]+)(\/.*)?$/.exec(path);
  if (!printerPath) return false;
  const id = decodeSegment(printerPath[1]!);
  return local.some((p) => p.id === id);
}
