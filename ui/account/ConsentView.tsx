import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../kit/Button';
import { Checkbox } from '../kit/Checkbox';
import { openExternalLink } from '../services/hub/backendApi';
import { PRIVACY_URL, TERMS_URL } from '../services/session/legal';
import { LinkButton, ViewHeading } from './viewParts';

export function ConsentView({ onContinue, onBack }: { onContinue: () => void; onBack: () => void }) {
  const { t } = useTranslation();
  const [agreed, setAgreed] = useState(false);
  const link = (url: string, label: string) => (
    <button type="button" className="text-accent underline-offset-2 hover:underline" onClick={() => void openExternalLink(url)}>
      {label}
    </button>
  );
  return (
    <>
      <ViewHeading title={t('login.consent.heading')} text={t('login.consent.description')} />
      <div className="flex items-start gap-3 text-[13px] leading-relaxed text-white/80">
        <Checkbox id="consent-agree" checked={agreed} onCheckedChange={(value) => setAgreed(value === true)} className="mt-0.5" />
        <span>
          <label htmlFor="consent-agree">{t('login.consent.agreePrefix')}</label> {link(TERMS_URL, t('login.consent.terms'))} {t('login.consent.and')}{' '}
          {link(PRIVACY_URL, t('login.consent.privacy'))}
        </span>
      </div>
      <Button type="button" variant="liquid" disabled={!agreed} onClick={onContinue}>
        {t('login.consent.continue')}
      </Button>
      <LinkButton onClick={onBack}>{t('login.consent.back')}</LinkButton>
    </>
  );
}
