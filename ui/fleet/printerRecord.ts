// The printer records every fleet screen shows: kept on this computer, or a hub device.

export interface LocalPrinter {
  source: 'local';
  id: string;
  name: string;
  host: string;
  port: number | null;
  [field: string]: unknown;
}

export interface HubPrinter {
  source: 'cloud';
  id: number;
  printer_serial?: string | null;
  [field: string]: unknown;
}

export type PrinterRecord = LocalPrinter | HubPrinter;
