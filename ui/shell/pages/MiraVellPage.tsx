import { PagePlaceholder } from './PagePlaceholder';

export default function MiraVellPage() {
  return <PagePlaceholder titleKey="miravell.annotation" />;
}
