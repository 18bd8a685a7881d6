// The printer records every fleet screen shows: kept on this computer, or a hub device.

/** What the printer-side companion service said about itself when last probed. */
export interface CompanionCard {
  version: string;
  features: string[];
  checkedAt: string;
}

export interface LocalPrinter {
  source: 'local';
  id: string;
  name: string;
  host: string;
  port: number | null;
  addedAt: string;
  catalogModelKey?: string | null;
  daemon?: CompanionCard | null;
  // The hub link, shown only to the account that made it.
  hubDeviceId?: number;
  channel?: string;
  hubAccountSub?: string;
  [field: string]: unknown;
}

export interface HubPrinter {
  source: 'cloud';
  id: number;
  printer_serial?: string | null;
  [field: string]: unknown;
}

export type PrinterRecord = LocalPrinter | HubPrinter;
