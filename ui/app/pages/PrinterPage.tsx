import { PrinterEntry } from '../../printer/page/PrinterEntry';

export default function PrinterPage() {
  return <PrinterEntry />;
}
