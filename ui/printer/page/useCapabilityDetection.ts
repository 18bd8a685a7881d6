// Detects the printer's optional features while it can be controlled, retrying
// with back-off until the record is complete.
import { useEffect } from 'react';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { capabilityRecord, capabilityRetryMs, isRecordComplete, loadCapabilities } from '../../services/printers/page/capabilities';

export function useCapabilityDetection(canControl: boolean): void {
  const { client } = useMoonraker();
  useEffect(() => {
    if (!canControl) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let stopped = false;
    const run = async (attempt: number) => {
      const known = capabilityRecord(client.url);
      const record = known && isRecordComplete(known) ? known : await loadCapabilities(client);
      if (stopped || isRecordComplete(record)) return;
      timer = setTimeout(() => void run(attempt + 1), capabilityRetryMs(attempt));
    };
    void run(0);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [client, canControl]);
}
