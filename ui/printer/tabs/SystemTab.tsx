// The system tab: the panels built so far, stacked with a 12 px gap.
import KlipperModulesSlot from './KlipperModulesPanel';
import SystemMonitorPanel from './SystemMonitorPanel';
import UpdateManagerPanel from './UpdateManagerPanel';

export default function SystemTab() {
  return (
    <div className="flex flex-col gap-3" data-testid="tab-system">
      <SystemMonitorPanel />
      <UpdateManagerPanel />
      <KlipperModulesSlot />
    </div>
  );
}
