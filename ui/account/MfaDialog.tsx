import { useEffect, useRef, useState, type FormEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { Button } from '../kit/Button';
import { LockIcon } from '../kit/Icons';
import { useAuth } from '../services/session/AuthProvider';

const FOCUS_DELAY_MS = 100;
export const mfaDigits = (text: string) => text.replace(/\D/g, '').slice(0, 6);

/** The MFA code dialog over the whole window; it has no cancel control. */
export function MfaDialog() {
  const { t } = useTranslation();
  const { mfaRequired, submitMfa, busy } = useAuth();
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);

  const focusSoon = () => setTimeout(() => field.current?.focus(), FOCUS_DELAY_MS);
  useEffect(() => {
    if (!mfaRequired) {
      setCode('');
      setError('');
      return;
    }
    const timer = focusSoon();
    return () => clearTimeout(timer);
  }, [mfaRequired]);

  if (!mfaRequired) return null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (code.length < 6 || busy) return;
    setError('');
    try {
      await submitMfa(code);
      setCode('');
    } catch (failure) {
      setError(typeof failure === 'string' ? failure : failure instanceof Error && failure.message ? failure.message : t('common.unknownError'));
      setCode('');
      focusSoon();
    }
  };

  return createPortal(
    <div className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/60 p-6 backdrop-blur-md">
      <form
        role="dialog"
        aria-modal="true"
        aria-labelledby="mfa-title"
        onSubmit={submit}
        className="flex w-full max-w-[380px] flex-col items-center gap-4 rounded-[24px] border border-white/10 bg-dialog-surface/95 p-8 text-center shadow-[0_20px_60px_rgba(0,0,0,0.5)]"
      >
        <span className="flex h-14 w-14 items-center justify-center rounded-full bg-primary/15 text-accent">
          <LockIcon size={26} />
        </span>
        <h2 id="mfa-title" className="font-heading text-[18px] text-white">
          {t('login.mfaTitle')}
        </h2>
        <p className="text-[13px] text-white/60">{t('login.mfaDescription')}</p>
        <input
          ref={field}
          name="mfa-code"
          inputMode="numeric"
          autoComplete="one-time-code"
          placeholder="000000"
          aria-label={t('login.mfaTitle')}
          value={code}
          onChange={(event) => setCode(mfaDigits(event.target.value))}
          className="w-full rounded-[16px] border border-white/12 bg-white/[0.04] py-3 text-center font-mono text-[28px] tracking-[0.5em] text-white outline-none focus:border-interactive"
        />
        {error && (
          <p role="alert" className="text-[13px] text-invalid">
            {error}
          </p>
        )}
        <Button type="submit" variant="liquid" className="w-full" disabled={code.length < 6 || busy}>
          {t('login.mfaSubmit')}
        </Button>
      </form>
    </div>,
    document.body,
  );
}
