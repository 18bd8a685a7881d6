// Route rules of the frame: which sidebar row and printer tab a path marks.

/** The key of the printer tab a path shows under a printer's base path; "dashboard" when none. */
export function activeTabKeyFor(path: string, base: string): string {
  if (!path.startsWith(`${base}/`)) return 'dashboard';
  const rest = path.slice(base.length + 1);
  return rest !== '' && !rest.includes('/') ? rest : 'dashboard';
}

/** The path is the printer's base path or lies below it. */
export function isUnderBase(path: string, base: string): boolean {
  return path === base || path.startsWith(`${base}/`);
}

/** The fields of a printer record the frame reads. */
export interface PrinterRowRecord {
  id?: unknown;
  printer_serial?: unknown;
  printer_name?: unknown;
  name?: unknown;
  is_online?: unknown;
}

const text = (value: unknown) => (value === undefined || value === null ? '' : String(value));

/** The path with percent-escapes undone, so the page's encoded printer paths match the base paths. */
export function decodedPath(path: string): string {
  try {
    return decodeURIComponent(path);
  } catch {
    return path;
  }
}

/** Printer name, else serial, else local name: the sidebar row's label. */
export function printerLabelOf(printer: PrinterRowRecord): string {
  return text(printer.printer_name) || text(printer.printer_serial) || text(printer.name);
}
