// What a widget knows of the tile it sits in, and the printer of the dashboard.
import { createContext, useContext, type ReactNode } from 'react';

export interface DashboardEmbed {
  embedded: boolean;
  width: number;
  fixedHeight: boolean;
}
const OUTSIDE: DashboardEmbed = { embedded: false, width: 0, fixedHeight: false };
export const DashboardEmbedContext = createContext<DashboardEmbed>(OUTSIDE);

export const isNarrow = (embed: DashboardEmbed, threshold: number) => embed.embedded && embed.width > 0 && embed.width < threshold;

export function useDashboardEmbed() {
  const embed = useContext(DashboardEmbedContext);
  return { ...embed, isNarrowEmbed: (threshold: number) => isNarrow(embed, threshold) };
}

const DashboardPrinterContext = createContext<{ deviceId: number | null } | null>(null);

export function DashboardPrinterProvider({ deviceId, children }: { deviceId: number | null; children: ReactNode }) {
  return <DashboardPrinterContext.Provider value={{ deviceId }}>{children}</DashboardPrinterContext.Provider>;
}

export function useDashboardPrinter() {
  const value = useContext(DashboardPrinterContext);
  if (!value) throw new Error('useDashboardPrinter must be used within DashboardPrinterProvider');
  return value;
}
