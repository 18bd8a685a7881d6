// The dashboard tab with the contexts its widgets read.
import { CurrentPrinterRouteContext, type CurrentPrinterRoute } from '../hooks/usePrinterState';
import { DashboardChartProvider } from '../widgets/DashboardChart';
import { ToastProvider } from '../widgets/toast';
import { DashboardGrid } from './DashboardGrid';
import { DashboardPrinterProvider } from './embed';

export function PrinterDashboard({ route }: { route: CurrentPrinterRoute }) {
  return (
    <CurrentPrinterRouteContext.Provider value={route}>
      <ToastProvider>
        <DashboardPrinterProvider deviceId={route.deviceId}>
          <DashboardChartProvider>
            <DashboardGrid printerId={route.printerId} />
          </DashboardChartProvider>
        </DashboardPrinterProvider>
      </ToastProvider>
    </CurrentPrinterRouteContext.Provider>
  );
}
