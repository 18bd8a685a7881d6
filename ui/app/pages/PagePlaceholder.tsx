// Titled frame for a route whose page is not built yet.
import { useTranslation } from 'react-i18next';

export function PagePlaceholder({ titleKey }: { titleKey: string }) {
  const { t } = useTranslation();
  return (
    <section className="flex flex-1 flex-col gap-4 p-8">
      <h1 className="text-2xl">{t(titleKey)}</h1>
    </section>
  );
}
