import { PagePlaceholder } from './PagePlaceholder';

export default function LoginPage() {
  return <PagePlaceholder titleKey="login.heading" />;
}
