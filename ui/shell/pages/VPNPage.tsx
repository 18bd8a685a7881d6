import { PagePlaceholder } from './PagePlaceholder';

export default function VPNPage() {
  return <PagePlaceholder titleKey="vpn.title" />;
}
