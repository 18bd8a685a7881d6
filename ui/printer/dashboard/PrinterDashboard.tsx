// The dashboard tab: the printer's widget grid.
import { useHubDeviceId } from '../../services/printers/page/contexts';
import type { TabContentProps } from '../../services/printers/page/tabs';
import { DashboardGrid } from './DashboardGrid';
import { DashboardPrinterProvider } from '../../services/printers/page/embed';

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
