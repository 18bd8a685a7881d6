// The dashboard tab: the printer's widget grid.
import { useHubDeviceId } from '../page/contexts';
import type { TabContentProps } from '../page/tabs';
import { DashboardGrid } from './DashboardGrid';
import { DashboardPrinterProvider } from './embed';

export default function PrinterDashboard({ printerId }: TabContentProps) {
  const deviceId = useHubDeviceId();
  return (
    <section data-testid="printer-dashboard">
      <DashboardPrinterProvider deviceId={deviceId}>
        <DashboardGrid printerId={printerId} />
      </DashboardPrinterProvider>
    </section>
  );
}
