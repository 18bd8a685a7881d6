// The placeholder over the workshop's background while the scene loads.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

export function WorkshopLoading({ viewToggle, children }: { viewToggle: ReactNode; children?: ReactNode }) {
  const { t } = useTranslation();
  return (
    <section
      className="relative flex min-h-[70vh] flex-1 flex-col bg-[radial-gradient(ellipse_at_50%_70%,var(--color-loading-glow)_0%,var(--color-loading-dark)_70%)]"
      data-testid="workshop-loading"
    >
      <div className="absolute right-4 top-2">{viewToggle}</div>
      {children}
      <div className="m-auto rounded-full border border-white/10 bg-black/40 px-4 py-1.5 text-sm text-muted-foreground">{t('common.loading')}</div>
    </section>
  );
}
