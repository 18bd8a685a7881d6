// The printer page's "access" tab: the paired devices of a printer on this
// network, the hub's access list of a printer reached through the hub.
import type { TabContentProps } from '../services/printers/page/tabs';
import { AccessTab } from './AccessTab';
import { PairedDevicesPanel } from './PairedDevicesPanel';

export default function AccessTabContent({ isLocal, printerId, deviceId }: TabContentProps) {
  return isLocal ? <PairedDevicesPanel printerId={printerId} /> : <AccessTab printerId={Number(deviceId)} />;
}
