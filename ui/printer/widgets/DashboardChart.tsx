// Which temperature series are visible, shared by every chart of the page.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { DEFAULT_SERIES, type SeriesDef, type SeriesId } from './tempChart';

interface ChartValue {
  series: SeriesDef[];
  toggle: (id: SeriesId) => void;
}
const DashboardChartContext = createContext<ChartValue | null>(null);

export function useDashboardChart(): ChartValue {
  const value = useContext(DashboardChartContext);
  if (!value) throw new Error('useDashboardChart must be used within DashboardChartProvider');
  return value;
}

/** The optional heaters the printer has, by series id. */
export function usePresentSeries(): Record<SeriesId, boolean> {
  const { status } = useMoonraker();
  const t = status?.temperatures;
  return {
    extruder: true,
    bed: true,
    chamber: !!t?.heaterChamber,
    extruder1: !!t?.extruder1,
    dryingChamber1: !!t?.dryingChamber1,
    dryingChamber2: !!t?.dryingChamber2,
  };
}

export function DashboardChartProvider({ children }: { children: ReactNode }) {
  const [series, setSeries] = useState<SeriesDef[]>(() => DEFAULT_SERIES.map((entry) => ({ ...entry })));
  const present = usePresentSeries();
  const seen = useRef<Record<string, boolean>>({});
  const presence = JSON.stringify(present);

  useEffect(() => {
    const now: Record<string, boolean> = JSON.parse(presence);
    const gained = Object.keys(now).filter((id) => now[id] && !seen.current[id] && !DEFAULT_SERIES.find((entry) => entry.id === id)?.visible);
    seen.current = now;
    if (gained.length) setSeries((current) => current.map((entry) => (gained.includes(entry.id) ? { ...entry, visible: true } : entry)));
  }, [presence]);

  const toggle = useCallback((id: SeriesId) => setSeries((current) => current.map((entry) => (entry.id === id ? { ...entry, visible: !entry.visible } : entry))), []);
  const value = useMemo(() => ({ series, toggle }), [series, toggle]);
  return <DashboardChartContext.Provider value={value}>{children}</DashboardChartContext.Provider>;
}
