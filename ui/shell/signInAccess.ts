// Which paths are open without sign-in: the dashboard and local printers' pages, while any exist.
import type { PrinterRecord } from '../fleet/printerRecord';

export function openWithoutSignIn(printers: PrinterRecord[], path: string): boolean {
  const local = printers.filter((p) => p.source === 'local');
  if (local.length === 0) return false;
  if (path === '/' || path === '/dashboard') return true;
  return local.some((p) => {
    const base = `/printer/${p.id}`;
    return path === base || path.startsWith(`${base}/`);
  });
}
