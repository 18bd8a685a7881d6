// What the print-file tabs read of the printer page around them: whether the
// printer prints, the page layout, and what its companion service offers.
// The printer page fills these through its own contexts; without them the
// tabs use the full layout and read files from the printer itself.
import { useMoonraker } from '../printer/moonraker/MoonrakerProvider';

export interface CompanionView {
  viaDaemon: boolean;
  features: readonly string[];
}

export interface PageLayout {
  embedded: boolean;
}

export const usePageLayout = (): PageLayout => ({ embedded: false });

export const useCompanionView = (): CompanionView => ({ viaDaemon: false, features: [] });

export function useIsPrinting(): boolean {
  return useMoonraker().status?.printStats.state === 'printing';
}

/** True when the printer's companion service serves toolpath previews. */
export function useDaemonPreview(): boolean {
  const companion = useCompanionView();
  return companion.viaDaemon && companion.features.includes('preview');
}

export interface PrinterIdentity {
  hubDeviceId: number | null;
  name: string | null;
}

export const usePrinterIdentity = (): PrinterIdentity => ({ hubDeviceId: null, name: null });
