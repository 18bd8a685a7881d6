// The sign-in page: brand column, sign-in column (sign-in, consent or
// registration view) and the MFA dialog. It never navigates by itself: a
// session in the provider makes the route table leave it.
import { useEffect, useMemo, useRef, useState, type FormEvent } from 'react';
import { ArrowLeft } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../kit/Button';
import { Checkbox } from '../kit/Checkbox';
import { LockIcon, PrinterIcon, ShieldIcon, WifiIcon } from '../kit/Icons';
import { Input } from '../kit/Input';
import { Spinner } from '../kit/Spinner';
import { HubLogo } from '../kit/HubLogo';
import { IS_MAC } from '../kit/platform';
import { WindowControls } from '../kit/WindowControls';
import { useAuth } from '../services/session/AuthProvider';
import { ConsentView } from './ConsentView';
import { EnrollView } from './EnrollView';
import { loginNoticeOf } from './loginNotice';
import { MfaDialog } from './MfaDialog';
import { NoticeBox } from './NoticeBox';
import { Divider, ProviderButtons } from './ProviderButtons';
import { useSocialLogin, type SocialLogin } from './useSocialLogin';
import { LinkButton, ViewHeading } from './viewParts';

const BIOMETRIC_DELAY_MS = 800;
const FEATURES = [
  { key: 'printers', Icon: PrinterIcon },
  { key: 'anywhere', Icon: WifiIcon },
  { key: 'control', Icon: ShieldIcon },
] as const;

function BrandColumn() {
  const { t } = useTranslation();
  return (
    <section className="flex min-w-0 flex-1 flex-col justify-center gap-10 px-16 max-[940px]:hidden">
      <div className="flex items-center gap-4">
        <HubLogo size={56} />
        <span className="font-heading text-[30px] text-white">Kelvora Hub</span>
      </div>
      <p className="max-w-[520px] text-[15px] leading-relaxed text-white/70">{t('login.tagline')}</p>
      <ul className="flex max-w-[520px] flex-col gap-6">
        {FEATURES.map(({ key, Icon }) => (
          <li key={key} className="flex items-start gap-4">
            <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-[12px] border border-primary/30 bg-primary/10 text-accent">
              <Icon size={20} />
            </span>
            <div className="flex flex-col gap-1">
              <span className="text-[14px] font-semibold text-white">{t(`login.features.${key}.title`)}</span>
              <span className="text-[13px] text-white/55">{t(`login.features.${key}.body`)}</span>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}

function SignInView({ social, onEnroll }: { social: SocialLogin; onEnroll: () => void }) {
  const { t } = useTranslation();
  const { login, loginWithBiometric, busy, status, canUseBiometric } = useAuth();
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(true);
  const [errors, setErrors] = useState<{ username?: string; password?: string }>({});
  const notice = loginNoticeOf({
    socialErrorKey: social.errorKey,
    pendingSlug: social.pendingSlug,
    sources: social.sources,
    inApp: social.inApp,
    status,
  });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const next = {
      username: username.trim() === '' ? t('login.errors.usernameRequired') : undefined,
      password: password === '' ? t('login.errors.passwordRequired') : undefined,
    };
    setErrors(next);
    if (next.username || next.password) return;
    void login(username.trim(), password, remember);
  };

  return (
    <>
      <ViewHeading title={t('login.heading')} text={t('login.description')} />
      <NoticeBox notice={notice} onDismiss={social.cancel} />
      {canUseBiometric && (
        <>
          <Button type="button" variant="outline" disabled={busy} onClick={() => void loginWithBiometric()}>
            {t('login.touchIdButton')}
          </Button>
          <Divider label={t('login.divider')} />
        </>
      )}
      <form className="flex flex-col gap-4" onSubmit={submit} noValidate>
        <Input
          name="username"
          label={t('login.usernameLabel')}
          autoComplete="username"
          value={username}
          error={errors.username}
          disabled={busy}
          fullWidth
          onChange={(event) => setUsername(event.target.value)}
        />
        <Input
          name="password"
          type="password"
          label={t('login.passwordLabel')}
          autoComplete="current-password"
          showPasswordLabel={t('login.showPassword')}
          hidePasswordLabel={t('login.hidePassword')}
          value={password}
          error={errors.password}
          disabled={busy}
          fullWidth
          onChange={(event) => setPassword(event.target.value)}
        />
        <div className="flex items-center gap-3 text-[13px] text-white/75">
          <Checkbox id="login-remember" checked={remember} disabled={busy} onCheckedChange={(value) => setRemember(value === true)} />
          <label htmlFor="login-remember">{t('login.rememberDevice')}</label>
        </div>
        <Button type="submit" variant="liquid" disabled={busy}>
          <span className="flex items-center gap-2">
            {busy ? <Spinner size="sm" label="" /> : <LockIcon size={16} />}
            {busy ? t('login.authorizing') : t('login.authorize')}
          </span>
        </Button>
      </form>
      {social.sources.length > 0 && (
        <>
          <Divider label={t('login.divider')} />
          <ProviderButtons social={social} />
          <p className="text-center text-[12px] leading-relaxed text-white/45">{t(social.inApp ? 'login.providerHintInApp' : 'login.providerHint')}</p>
        </>
      )}
      <LinkButton onClick={onEnroll}>{t('login.enroll.link')}</LinkButton>
    </>
  );
}

/** `onHome`, when given, leads back to the dashboard: it is open signed out while local printers exist. */
export default function LoginPage({ onHome }: { onHome?: () => void }) {
  const { t } = useTranslation();
  const { canUseBiometric, loginWithBiometric, status } = useAuth();
  const social = useSocialLogin();
  const [view, setView] = useState<'login' | 'consent' | 'enroll'>('login');
  const attempted = useRef(false);
  const column = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!canUseBiometric || attempted.current || navigator.userAgent.toLowerCase().includes('windows')) return;
    attempted.current = true;
    const timer = setTimeout(() => void loginWithBiometric(), BIOMETRIC_DELAY_MS);
    return () => clearTimeout(timer);
  }, [canUseBiometric, loginWithBiometric]);

  // Any shown or changed notice scrolls the column to its top.
  const noticeSignature = useMemo(() => JSON.stringify([social.errorKey, social.pendingSlug, status]), [social.errorKey, social.pendingSlug, status]);
  useEffect(() => {
    column.current?.scrollTo?.({ top: 0, behavior: 'smooth' });
  }, [noticeSignature]);

  return (
    <div className="relative flex h-dvh overflow-hidden bg-background font-mono">
      <div className="absolute inset-x-0 top-0 h-[30px]" data-drag-region="" />
      {!IS_MAC && <WindowControls />}
      <BrandColumn />
      <div ref={column} className="flex w-[clamp(400px,34%,500px)] shrink-0 flex-col overflow-y-auto border-l border-white/8 px-8 py-10 max-[940px]:w-full max-[940px]:border-l-0">
        <div className="mx-auto my-auto flex w-full max-w-[360px] flex-col gap-5 [@media(max-height:720px)]:my-0">
          {onHome && (
            <button type="button" data-login-home="" onClick={onHome} className="flex items-center gap-1.5 self-start text-[13px] font-semibold text-accent hover:underline">
              <ArrowLeft size={15} />
              {t('common.home')}
            </button>
          )}
          {view === 'login' && <SignInView social={social} onEnroll={() => setView('consent')} />}
          {view === 'consent' && <ConsentView onContinue={() => setView('enroll')} onBack={() => setView('login')} />}
          {view === 'enroll' && <EnrollView social={social} onBack={() => setView('login')} />}
        </div>
      </div>
      <MfaDialog />
    </div>
  );
}
