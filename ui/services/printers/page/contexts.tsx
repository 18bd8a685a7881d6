// The printer page's contexts and the small hooks panels of every area read.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useParams } from 'react-router-dom';
import { usePrinterContext } from '../index';
import { useMoonraker } from '../moonraker/MoonrakerProvider';
import type { Obj } from '../moonraker/fields';
import { capabilitiesOf, capabilityRecord, subscribeCapabilities, type Capabilities, type CapabilityRecord } from './capabilities';
import { NO_COMPANION, type CompanionInfo } from './companion';
import { printerRouteId } from '../routes';
import { hubDeviceIdOf, printerOfRoute } from './endpointTarget';
import { breakpointOf, printerStateOf, type PrinterState } from './printerState';

export function usePrinterState(): PrinterState {
  const { status, klippy, isConnected, wsConnected, error } = useMoonraker();
  return useMemo(() => printerStateOf({ status, klippy, isConnected, wsConnected, error }), [status, klippy, isConnected, wsConnected, error]);
}

const CompanionContext = createContext<CompanionInfo>(NO_COMPANION);
export const CompanionInfoProvider = CompanionContext.Provider;
export const useCompanionInfo = (): CompanionInfo => useContext(CompanionContext);

export interface PrinterNameValue {
  name: string | null;
  serial: string | null;
}
const PrinterNameContext = createContext<PrinterNameValue>({ name: null, serial: null });
export const PrinterNameProvider = PrinterNameContext.Provider;
export const usePrinterNameContext = (): PrinterNameValue => useContext(PrinterNameContext);

const HubDeviceContext = createContext<number | null>(null);
export const HubDeviceProvider = HubDeviceContext.Provider;
/** The hub device id of the printer on the page, or null for a printer the hub does not know. */
export const useHubDeviceId = (): number | null => useContext(HubDeviceContext);

const textOrNull = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : typeof value === 'number' ? String(value) : null);

export interface CurrentPrinterRoute {
  /** The route id of the printer (`printerRouteId`). */
  routeId: string;
  printerId: string;
  model: string | null;
  deviceId: number | null;
}

export function useCurrentPrinterRoute(): CurrentPrinterRoute | null {
  const { id } = useParams();
  const { printers } = usePrinterContext();
  return useMemo(() => {
    if (!id) return null;
    const printer = printerOfRoute(printers, id);
    if (!printer) return null;
    return {
      routeId: printerRouteId(printer),
      printerId: textOrNull(printer.printer_serial) ?? String(printer.id),
      model: textOrNull(printer.catalogModelKey) ?? textOrNull(printer.printer_model_key) ?? textOrNull(printer.product_type),
      deviceId: hubDeviceIdOf(printer),
    };
  }, [id, printers]);
}

export const useCurrentPrinterModel = (): string | null => useCurrentPrinterRoute()?.model ?? null;

export function useLayoutBreakpoint() {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    let frame = 0;
    const onResize = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setWidth(window.innerWidth));
    };
    window.addEventListener('resize', onResize);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', onResize);
    };
  }, []);
  const breakpoint = breakpointOf(width);
  return { breakpoint, isCompact: breakpoint === 'compact', isMedium: breakpoint === 'medium', isWide: breakpoint === 'wide', contentWidth: width };
}

function useCapabilityRecord(): CapabilityRecord | undefined {
  const { client } = useMoonraker();
  return useSyncExternalStore(subscribeCapabilities, () => capabilityRecord(client.url));
}

export function usePrinterCapabilities(): Capabilities {
  const record = useCapabilityRecord();
  return useMemo(() => capabilitiesOf(record), [record]);
}

/** The printer's `configfile.settings` as detected with the capabilities, null until known. */
export const useConfigSettings = (): Obj | null => useCapabilityRecord()?.configSettings ?? null;
