import { PagePlaceholder } from './PagePlaceholder';

export default function ProductionPage() {
  return <PagePlaceholder titleKey="nav.production" />;
}
