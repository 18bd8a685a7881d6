import { PrinterEntry } from '../../printer/page/PrinterEntry';
import { PrinterPageSlotsProvider, type PrinterPageSlots } from '../../services/printers/page/slots';
import { PRINTER_TABS } from '../printerTabs';
import { PRINTER_WIDGETS } from '../printerWidgets';

const SLOTS: PrinterPageSlots = { tabs: PRINTER_TABS, widgets: PRINTER_WIDGETS };

export default function PrinterPage() {
  return (
    <PrinterPageSlotsProvider value={SLOTS}>
      <PrinterEntry />
    </PrinterPageSlotsProvider>
  );
}
