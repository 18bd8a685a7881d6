// What the remote-access dialog needs of the printer list: the request that
// opens it, the local printers, and the link and removal operations.
import { usePrinterContext } from '../services/printers';
import type { LocalPrinter, PrinterRecord } from '../services/printers/printerRecord';

export interface RemoteDialogRequest {
  id: string;
  remove: boolean;
  sub: string;
}

export interface RemoteAccessHost {
  printers: PrinterRecord[];
  remoteDialog?: RemoteDialogRequest | null;
  setRemoteDialog?: (request: RemoteDialogRequest | null) => void;
  deletePrinter?: (deviceId: number) => Promise<void>;
  setHubLink?: (printerId: string, deviceId?: number, channel?: string) => void;
  refreshPrinters?: () => void | Promise<void>;
}

/** The printer list seen through the members the dialog uses; the list provides them as it grows them. */
export const useRemoteHost = (): RemoteAccessHost => usePrinterContext() as unknown as RemoteAccessHost;

export const localPrinterOf = (printers: PrinterRecord[], id: string): LocalPrinter | undefined => printers.find((p): p is LocalPrinter => p.source === 'local' && p.id === id);
