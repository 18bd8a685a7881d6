import { PagePlaceholder } from './PagePlaceholder';

export default function PartPage() {
  return <PagePlaceholder titleKey="nav.production" />;
}
