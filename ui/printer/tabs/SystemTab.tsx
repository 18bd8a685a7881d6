// The system tab: the monitor, the update manager unless the printer is known
// to lack it, the Klipper modules and SSH access, stacked with a 12 px gap.
import { SshAccessCard } from '../../vpn/SshAccessCard';
import { usePrinterCapabilities } from '../../services/printers/page/contexts';
import KlipperModulesSlot from './KlipperModulesPanel';
import SystemMonitorPanel from './SystemMonitorPanel';
import UpdateManagerPanel from './UpdateManagerPanel';

export default function SystemTab() {
  const { updates } = usePrinterCapabilities();
  return (
    <div className="flex flex-col gap-3" data-testid="tab-system">
      <SystemMonitorPanel />
      {updates !== false && <UpdateManagerPanel />}
      <KlipperModulesSlot />
      <SshAccessCard />
    </div>
  );
}
