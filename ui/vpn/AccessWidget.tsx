// The dashboard's "access" widget: the access list of the page's hub device,
// compact and read-only. A printer without a hub device has no list.
import { useDashboardPrinter } from '../services/printers/page/embed';
import { AccessTab } from './AccessTab';

export default function AccessWidget() {
  const { deviceId } = useDashboardPrinter();
  if (deviceId === null) return null;
  return (
    <div className="p-3" data-testid="widget-access">
      <AccessTab printerId={deviceId} embedded />
    </div>
  );
}
