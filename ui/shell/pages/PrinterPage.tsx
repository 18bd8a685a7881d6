import { PagePlaceholder } from './PagePlaceholder';

export default function PrinterPage() {
  return <PagePlaceholder titleKey="nav.devices" />;
}
