// What the print-file tabs read of the printer page around them: whether the
// printer prints, the page layout, its identity and what its companion offers.
import { useCompanionInfo, useHubDeviceId, usePrinterNameContext, usePrinterState } from '../services/printers/page/contexts';

export interface PageLayout {
  embedded: boolean;
}

/** The tabs are shown on their own page; no page embeds them yet. */
export const usePageLayout = (): PageLayout => ({ embedded: false });

export const useIsPrinting = (): boolean => usePrinterState().isPrinting;

/** True when the printer is reached through its companion service and that serves toolpath previews. */
export function useDaemonPreview(): boolean {
  const companion = useCompanionInfo();
  return companion.viaDaemon && companion.features.includes('preview');
}

export interface PrinterIdentity {
  hubDeviceId: number | null;
  name: string | null;
}

export function usePrinterIdentity(): PrinterIdentity {
  return { hubDeviceId: useHubDeviceId(), name: usePrinterNameContext().name };
}
