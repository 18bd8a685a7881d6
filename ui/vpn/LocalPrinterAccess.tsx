// The SSH card and the paired devices of a local printer, under its status
// until the printer page's tabs give each its own place.
import { PairedDevicesPanel } from './PairedDevicesPanel';
import { SshAccessCard } from './SshAccessCard';

export function LocalPrinterAccess({ printerId }: { printerId: string }) {
  return (
    <div className="mx-auto mt-6 flex w-full max-w-[900px] flex-col gap-4" data-local-printer-access>
      <SshAccessCard />
      <PairedDevicesPanel printerId={printerId} />
    </div>
  );
}
