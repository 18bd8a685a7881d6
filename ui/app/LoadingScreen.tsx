import { useTranslation } from 'react-i18next';
import { HexLoader } from '../kit/HexLoader';

export function LoadingScreen() {
  const { t } = useTranslation();
  return (
    <div data-hub-loading="" className="flex h-full min-h-screen flex-col items-center justify-center gap-6 bg-background">
      <HexLoader size={120} />
      <p className="font-heading text-[18px] font-normal tracking-[0.03em] text-white/80">{t('common.loading')}</p>
    </div>
  );
}
