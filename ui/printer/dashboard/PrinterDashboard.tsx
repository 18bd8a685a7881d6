// The dashboard, or the tab the route names, with the contexts the widgets read.
import { Suspense } from 'react';
import { useParams } from 'react-router-dom';
import { Spinner } from '../../kit';
import { tabComponent } from '../tabs/tabComponents';
import { CurrentPrinterRouteContext, type CurrentPrinterRoute } from '../hooks/usePrinterState';
import { DashboardChartProvider } from '../widgets/DashboardChart';
import { ToastProvider } from '../widgets/toast';
import { DashboardGrid } from './DashboardGrid';
import { DashboardPrinterProvider } from './embed';

export function PrinterDashboard({ route }: { route: CurrentPrinterRoute }) {
  const Tab = tabComponent(useParams().tab);
  return (
    <CurrentPrinterRouteContext.Provider value={route}>
      <ToastProvider>
        <DashboardPrinterProvider deviceId={route.deviceId}>
          <DashboardChartProvider>
            {Tab ? (
              <Suspense fallback={<Spinner />}>
                <Tab />
              </Suspense>
            ) : (
              <DashboardGrid printerId={route.printerId} />
            )}
          </DashboardChartProvider>
        </DashboardPrinterProvider>
      </ToastProvider>
    </CurrentPrinterRouteContext.Provider>
  );
}
