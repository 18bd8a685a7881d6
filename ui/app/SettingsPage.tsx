// The settings page: language, notifications and calm home; the account and
// its deletion; where sign-in is managed; version, updates, device and help.
import { AnimatePresence, motion } from 'framer-motion';
import {
  Bell,
  CircleAlert,
  CircleCheck,
  Download,
  ExternalLink,
  FileText,
  Gauge,
  Info,
  KeyRound,
  Languages,
  LifeBuoy,
  Link,
  LoaderCircle,
  LogOut,
  Monitor,
  RefreshCw,
  ShieldCheck,
  SlidersHorizontal,
  User,
  type LucideIcon,
} from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router-dom';
import { AccountDeletion } from '../account/AccountDeletion';
import { useAuth } from '../services/session/AuthProvider';
import { SITE_BASE, PRIVACY_URL, SUPPORT_URL, TERMS_URL } from '../services/session/legal';
import { companyIdOf } from '../services/session/token';
import { isMacDesktop } from '../account/useSocialLogin';
import { Button } from '../kit/Button';
import { readNotificationPrefs, setNotificationPref, type NotificationEvent } from '../kit/notificationPrefs';
import { Switch } from '../kit/Switch';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../kit/Tabs';
import { ToggleButton } from '../kit/ToggleButton';
import { backendApi, openExternalLink } from '../services/hub/backendApi';
import { useVPN } from '../services/vpn/VPNProvider';
import { logger } from '../framework/logger';
import { useWhatsNew } from './WhatsNewProvider';
import { NOTIFY_TITLE_KEYS } from '../printer/page/printNotifications';
import { chooseSettingsTab, isSettingsTab, readStoredTab, storeTab, type SettingsTabId } from './settingsTab';
import { useUpdateCard } from './useUpdateCard';
import { readCalmHome, setCalmHome } from '../workshop/prefs';

const IN_STORE_APP = isMacDesktop();
export const ACCOUNT_URL = `${SITE_BASE}/account`;

const TABS: { id: SettingsTabId; icon: LucideIcon }[] = [
  { id: 'general', icon: SlidersHorizontal },
  { id: 'account', icon: User },
  { id: 'security', icon: ShieldCheck },
  { id: 'about', icon: Info },
];

function SettingsCard({ icon: Icon, title, children, aside }: { icon: LucideIcon; title: string; children: ReactNode; aside?: ReactNode }) {
  return (
    <section className="flex flex-col gap-3 rounded-[16px] border border-white/6 bg-white/3 p-5 backdrop-blur-md">
      <h2 className="flex items-center gap-2 text-[15px] font-semibold">
        <Icon size={16} className="text-white/40" />
        {title}
        {aside && <span className="ml-auto">{aside}</span>}
      </h2>
      {children}
    </section>
  );
}

const Description = ({ children }: { children: ReactNode }) => <p className="text-[13px] text-white/40">{children}</p>;
const Note = ({ children }: { children: ReactNode }) => <p className="text-[13px] text-white/50">{children}</p>;

function GeneralTab() {
  const { t, i18n } = useTranslation();
  const [prefs, setPrefs] = useState(readNotificationPrefs);
  const [calm, setCalm] = useState(readCalmHome);
  const language = i18n.language;
  const events = Object.entries(NOTIFY_TITLE_KEYS) as [NotificationEvent, string][];
  return (
    <>
      <SettingsCard icon={Languages} title={t('settings.language')}>
        <Description>{t('settings.languageDescription')}</Description>
        <div className="flex gap-2">
          {(['ru', 'en'] as const).map((code) => (
            <ToggleButton key={code} active={language === code} aria-pressed={language === code} onClick={() => void i18n.changeLanguage(code)}>
              {t(code === 'ru' ? 'settings.languageRu' : 'settings.languageEn')}
            </ToggleButton>
          ))}
        </div>
      </SettingsCard>
      <SettingsCard icon={Bell} title={t('settings.notifications')}>
        <Description>{t('settings.notificationsDescription')}</Description>
        {events.map(([event, key]) => (
          <label key={event} className="flex items-center justify-between gap-4 text-[14px]">
            <span>{t(key)}</span>
            <Switch size="sm" aria-label={t(key)} checked={prefs[event]} onCheckedChange={(on) => setPrefs(setNotificationPref(event, on))} />
          </label>
        ))}
      </SettingsCard>
      <SettingsCard icon={Gauge} title={t('settings.workshopCalm')}>
        <Description>{t('settings.workshopCalmDescription')}</Description>
        <div>
          <ToggleButton
            active={calm}
            aria-pressed={calm}
            onClick={() => {
              setCalmHome(!calm);
              setCalm(!calm);
            }}
          >
            {t(calm ? 'settings.enabled' : 'settings.disabled')}
          </ToggleButton>
        </div>
      </SettingsCard>
    </>
  );
}

const textOf = (record: Record<string, unknown>, key: string) => (typeof record[key] === 'string' && record[key] !== '' ? (record[key] as string) : null);

function AccountTab() {
  const { t } = useTranslation();
  const { userInfo, authToken, logout } = useAuth();
  const info = (typeof userInfo === 'object' && userInfo !== null ? userInfo : {}) as Record<string, unknown>;
  const email = textOf(info, 'email');
  const name = textOf(info, 'name') ?? textOf(info, 'preferred_username') ?? email;
  const company = companyIdOf(authToken);
  const rows: [string, string][] = [
    ['settings.name', name ?? t('common.notSpecified')],
    ['settings.email', email ?? t('settings.notSpecifiedM')],
  ];
  if (company) rows.push(['settings.company', company]);
  return (
    <SettingsCard icon={User} title={t('settings.account')}>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-2 text-[14px]">
        {rows.map(([key, value]) => (
          <div key={key} className="contents">
            <dt className="text-white/50">{t(key)}</dt>
            <dd className="min-w-0 truncate">{value}</dd>
          </div>
        ))}
      </dl>
      <div className="mt-2 flex flex-wrap items-center justify-between gap-3">
        <Button variant="destructive" size="compact" onClick={() => void logout()}>
          <LogOut size={14} />
          {t('settings.logoutBtn')}
        </Button>
        <AccountDeletion token={authToken} email={email ?? ''} />
      </div>
    </SettingsCard>
  );
}

function SecurityTab() {
  const { t } = useTranslation();
  const [failed, setFailed] = useState(false);
  const rows: [LucideIcon, string][] = [
    [KeyRound, 'password'],
    [ShieldCheck, 'twoFactor'],
    [Link, 'connections'],
  ];
  return (
    <SettingsCard icon={ShieldCheck} title={t('settings.security.title')}>
      <Description>{t(IN_STORE_APP ? 'settings.security.descriptionInApp' : 'settings.security.description')}</Description>
      <div className="flex flex-col gap-3">
        {rows.map(([Icon, key]) => (
          <div key={key} className="flex items-start gap-3">
            <Icon size={16} className="mt-0.5 text-white/50" />
            <div>
              <div className="text-[14px]">{t(`settings.security.${key}`)}</div>
              <div className="text-[12px] text-white/45">{t(`settings.security.${key}Body`)}</div>
            </div>
          </div>
        ))}
      </div>
      {!IN_STORE_APP && (
        <div>
          <Button
            variant="tint-purple"
            size="compact"
            onClick={async () => {
              setFailed(false);
              setFailed(!(await openExternalLink(ACCOUNT_URL)));
            }}
          >
            <ExternalLink size={14} />
            {t('settings.security.open')}
          </Button>
        </div>
      )}
      {failed && <Note>{t('settings.browserFailed')}</Note>}
    </SettingsCard>
  );
}

function UpdateCard() {
  const { t } = useTranslation();
  const card = useUpdateCard();
  const openWhatsNew = useWhatsNew();
  const { phase } = card;
  return (
    <SettingsCard
      icon={Download}
      title={t('updates.version')}
      aside={card.currentVersion && <span className="rounded-full border border-white/10 px-2 py-0.5 text-[12px] text-white/70">v{card.currentVersion}</span>}
    >
      <div data-update-phase={phase} className="flex flex-col gap-3">
        {!card.supported && <Note>{t('updates.managedByStore')}</Note>}
        {phase === 'checking' && (
          <p className="flex items-center gap-2 text-[13px] text-white/70">
            <LoaderCircle size={14} className="animate-spin" />
            {t('updates.checking')}
          </p>
        )}
        {phase === 'up-to-date' && (
          <p className="flex items-center gap-2 rounded-[10px] border border-green-500/25 bg-green-500/10 px-3 py-2 text-[13px] text-success">
            <CircleCheck size={14} />
            {t('updates.noUpdates')}
          </p>
        )}
        {phase === 'available' && card.update && (
          <div className="flex flex-col gap-2 rounded-[12px] border border-interactive/30 bg-interactive/10 p-3">
            <div className="text-[14px] font-semibold text-accent">{t('updates.updateAvailable')}</div>
            <div className="text-[13px] text-white/70">
              {t('updates.version')} {card.update.version}
            </div>
            {card.update.body && <pre className="max-h-[160px] overflow-y-auto whitespace-pre-wrap text-[12px] text-white/70">{card.update.body}</pre>}
            <div>
              <Button variant="tint-purple" size="compact" onClick={() => void card.install()}>
                <Download size={14} />
                {t('updates.downloadAndInstall')}
              </Button>
            </div>
          </div>
        )}
        {phase === 'installing' && (
          <div className="flex flex-col gap-2">
            <div className="h-[6px] overflow-hidden rounded-[3px] bg-white/10">
              <div className="h-full bg-progress" style={{ width: `${card.percent}%`, transition: 'width 120ms linear' }} />
            </div>
            <Note>{t('appUpdate.downloading', { percent: card.percent })}</Note>
          </div>
        )}
        {phase === 'error' && (
          <p className="flex items-center gap-2 rounded-[10px] border border-red-500/25 bg-red-500/10 px-3 py-2 text-[13px] text-error">
            <CircleAlert size={14} />
            {t('updates.error')}: {card.error}
          </p>
        )}
        {card.supported && (phase === 'idle' || phase === 'up-to-date' || phase === 'error') && (
          <div>
            <Button variant="tint-purple" size="compact" onClick={() => void card.check()}>
              <RefreshCw size={14} />
              {t(phase === 'error' ? 'updates.retry' : 'updates.checkForUpdates')}
            </Button>
          </div>
        )}
        <div className="mt-3">
          <Button variant="tint-purple" size="compact" disabled={!openWhatsNew} onClick={() => openWhatsNew?.()}>
            {t('settings.about.whatsNew')}
          </Button>
        </div>
      </div>
    </SettingsCard>
  );
}

function AboutTab() {
  const { t } = useTranslation();
  const { pcName } = useVPN();
  const [note, setNote] = useState<string | null>(null);
  const open = (url: string) => async () => {
    setNote(null);
    if (!(await openExternalLink(url))) setNote('settings.browserFailed');
  };
  const openLogs = async () => {
    setNote(null);
    try {
      await backendApi.openLogsFolder();
    } catch (error) {
      logger.warn('[settings] папка логов не открылась:', error);
      setNote('settings.about.logsFailed');
    }
  };
  return (
    <>
      <UpdateCard />
      {pcName !== '' && (
        <SettingsCard icon={Monitor} title={t('settings.device')}>
          <div className="flex gap-4 text-[14px]">
            <span className="text-white/50">{t('settings.pcName')}</span>
            <span>{pcName}</span>
          </div>
        </SettingsCard>
      )}
      <SettingsCard icon={LifeBuoy} title={t('settings.about.help')}>
        <div className="flex flex-wrap gap-2">
          <Button variant="tint-purple" size="compact" onClick={() => void openLogs()}>
            <FileText size={14} />
            {t('settings.about.openLogs')}
          </Button>
          <Button variant="tint-purple" size="compact" onClick={open(SUPPORT_URL)}>
            {t('settings.about.support')}
          </Button>
          <Button variant="ghost" size="compact" onClick={open(TERMS_URL)}>
            {t('settings.about.terms')}
          </Button>
          <Button variant="ghost" size="compact" onClick={open(PRIVACY_URL)}>
            {t('settings.about.privacy')}
          </Button>
        </div>
        {note && <Note>{t(note)}</Note>}
      </SettingsCard>
    </>
  );
}

const PANELS: Record<SettingsTabId, () => ReactNode> = {
  general: () => <GeneralTab />,
  account: () => <AccountTab />,
  security: () => <SecurityTab />,
  about: () => <AboutTab />,
};

export function SettingsPage() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const [stored] = useState(readStoredTab);
  const tab = chooseSettingsTab(params.get('tab'), stored);
  const pick = (value: string) => {
    if (!isSettingsTab(value)) return;
    storeTab(value);
    setParams({ tab: value }, { replace: true });
  };
  return (
    <div className="flex w-full max-w-[720px] flex-col gap-5">
      <h1 className="text-[22px] font-semibold">{t('settings.title')}</h1>
      <Tabs value={tab} onValueChange={pick} variant="glow" layoutId="settings-tabbar">
        <TabsList className="flex w-full flex-wrap justify-start gap-0.5 rounded-[10px] p-1">
          {TABS.map(({ id, icon: Icon }) => (
            <TabsTrigger key={id} value={id} className="gap-1.5">
              <Icon size={14} />
              {t(`settings.tab.${id}`)}
            </TabsTrigger>
          ))}
        </TabsList>
        <AnimatePresence mode="wait">
          <motion.div
            key={tab}
            initial={{ opacity: 0, y: 12 }}
            animate={{ opacity: 1, y: 0, transition: { duration: 0.25, ease: [0.25, 0.1, 0.25, 1] } }}
            exit={{ opacity: 0, y: -8, transition: { duration: 0.15 } }}
            className="mt-5"
          >
            <TabsContent value={tab} forceMount className="flex flex-col gap-5">
              {PANELS[tab]()}
            </TabsContent>
          </motion.div>
        </AnimatePresence>
      </Tabs>
    </div>
  );
}
