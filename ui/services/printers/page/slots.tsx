// What the app hands the printer page: its tab table and the component of each
// dashboard widget. The page knows the shapes; which features fill them is the
// app's to say, so the printer page imports none of the features it shows.
import { createContext, useContext, type ComponentType, type ReactNode } from 'react';
import type { PrinterTab } from './tabs';

/** The module of one dashboard widget, loaded when its tile first renders. */
export type WidgetLoader = () => Promise<{ default: ComponentType }>;

export interface PrinterPageSlots {
  tabs: readonly PrinterTab[];
  widgets: Readonly<Record<string, WidgetLoader>>;
}

const SlotsContext = createContext<PrinterPageSlots | null>(null);

export function PrinterPageSlotsProvider({ value, children }: { value: PrinterPageSlots; children?: ReactNode }) {
  return <SlotsContext.Provider value={value}>{children}</SlotsContext.Provider>;
}

export function usePrinterPageSlots(): PrinterPageSlots {
  const value = useContext(SlotsContext);
  if (!value) throw new Error('usePrinterPageSlots must be used within a PrinterPageSlotsProvider');
  return value;
}
