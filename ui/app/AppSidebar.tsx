// The sidebar: brand and pin, the navigation, one row per printer with its
// tabs while pinned, the Add row and the user card.
import { AnimatePresence, motion } from 'framer-motion';
import { Factory, LogIn, LogOut, Monitor, Pin, Plus, Settings, Shield, Tags } from 'lucide-react';
import { memo, useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { useAuth } from '../services/session/AuthProvider';
import { companyIdOf, displayNameOf } from '../services/session/token';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { HubLogo } from '../kit/HubLogo';
import { PrinterIcon } from '../kit/Icons';
import { printerAccent, tint } from '../kit/printerAccent';
import { Sidebar, SidebarContent, SidebarFooter, useSidebar } from '../kit/Sidebar';
import { TITLE_BAR_HEIGHT } from '../kit/chrome';
import { isProductionPath } from '../services/production/routes';
import { activeTabKeyFor, decodedPath, isUnderBase, printerLabelOf } from './paths';
import { printerPath, printerRouteId } from '../services/printers/routes';
import { usePrinterFields } from './printerFields';
import { tabKeyOf, tabLabel, tabsWithKeys, type PrinterTab } from '../services/printers/page/tabs';
import { PRINTER_TABS } from './printerTabs';
import { usePrinterTabsContext } from '../services/printers/page/tabsContext';
import { DEFAULT_ACCENT, GroupLabel, SidebarNavItem } from './SidebarNavItem';

const ONLINE = 'var(--color-success)';
const NAV_ICON = { size: 18, strokeWidth: 1.8 } as const;

const NAV_ENTRIES = [
  { path: '/', icon: <Monitor {...NAV_ICON} />, label: 'nav.dashboard', active: (p: string) => p === '/' || p === '/dashboard' },
  { path: '/vpn', icon: <Shield {...NAV_ICON} />, label: 'VPN', active: (p: string) => p === '/vpn' },
  { path: '/production', icon: <Factory {...NAV_ICON} />, label: 'nav.production', active: isProductionPath },
  { path: '/miravell', icon: <Tags {...NAV_ICON} />, label: 'miravell.annotation', active: (p: string) => p === '/miravell' },
  { path: '/settings', icon: <Settings {...NAV_ICON} />, label: 'nav.settings', active: (p: string) => p === '/settings' },
] as const;

const OnlineDot = memo(function OnlineDot({ online }: { online: boolean }) {
  return (
    <span
      data-online={online ? 'true' : 'false'}
      className="block h-[7px] w-[7px] rounded-full"
      style={online ? { background: ONLINE, boxShadow: `0 0 0 2px ${tint(ONLINE, 14)}, 0 0 6px ${tint(ONLINE, 55)}` } : { background: 'rgba(255,255,255,0.18)' }}
    />
  );
});

/** Sub-rows open under the active printer while the sidebar is pinned and open, or in the drawer. */
export function subRowsShown(active: boolean, sidebar: { isMobile: boolean; pinned: boolean; collapsed: boolean }): boolean {
  return active && (sidebar.isMobile || (sidebar.pinned && !sidebar.collapsed));
}

const PrinterTabRow = memo(function PrinterTabRow({
  entry,
  label,
  active,
  accent,
  onSelect,
}: {
  entry: PrinterTab;
  label: string;
  active: boolean;
  accent: string;
  onSelect: (entry: PrinterTab) => void;
}) {
  const [hovered, setHovered] = useState(false);
  const Icon = entry.icon;
  return (
    <button
      type="button"
      data-printer-tab={tabKeyOf(entry)}
      data-active={active ? 'true' : 'false'}
      onClick={() => onSelect(entry)}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      className="relative flex h-8 w-full items-center gap-[9px] rounded-[8px] pl-[26px] pr-2 text-left text-[14.5px] font-medium"
      style={{ color: active ? 'rgba(255,255,255,0.96)' : hovered ? 'rgba(255,255,255,0.88)' : 'rgba(255,255,255,0.58)' }}
    >
      {active && (
        <motion.span
          layoutId="sidebarPrinterTabActive"
          className="absolute inset-y-0 left-[18px] right-0 rounded-[8px]"
          style={{ background: tint(accent, 15), border: `1px solid ${tint(accent, 30)}` }}
          transition={{ type: 'spring', stiffness: 520, damping: 40 }}
        />
      )}
      <Icon size={16} strokeWidth={1.8} style={{ color: active ? accent : 'rgba(255,255,255,0.44)' }} className="relative shrink-0" />
      <span className="relative truncate">{label}</span>
    </button>
  );
});

const SidebarPrinterRow = memo(function SidebarPrinterRow({ printer, index, path }: { printer: PrinterRecord; index: number; path: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { visibleTabKeys, filamentTabLabel } = usePrinterTabsContext();
  const sidebar = useSidebar();
  const routeId = printerRouteId(printer);
  const page = printerPath(routeId);
  const base = decodedPath(page);
  const accent = printerAccent(index);
  const active = isUnderBase(path, base);
  const online = Boolean(printer.is_online);
  const icon = useMemo(() => <PrinterIcon size={16} color={accent} />, [accent]);
  const badge = useMemo(() => <OnlineDot online={online} />, [online]);
  const open = useCallback(() => navigate(page), [navigate, page]);
  const openTab = useCallback((entry: PrinterTab) => navigate(printerPath(routeId, entry.id)), [navigate, routeId]);
  const activeKey = activeTabKeyFor(path, base);
  const shown = subRowsShown(active, sidebar);
  return (
    <div data-printer-row={routeId}>
      <SidebarNavItem rowKey={`printer:${routeId}`} label={printerLabelOf(printer)} icon={icon} badge={badge} accent={accent} device active={active} onSelect={open} />
      <AnimatePresence initial={false}>
        {shown && (
          <motion.div
            key="tabs"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: 'auto', opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.22, ease: [0.4, 0, 0.2, 1] }}
            className="relative overflow-hidden"
          >
            <span
              className="absolute bottom-1 left-[10px] top-1 w-[1.5px] rounded-full"
              style={{ background: `linear-gradient(180deg, ${tint(accent, 34)}, ${tint(accent, 6)})` }}
            />
            <div className="flex flex-col gap-0.5 py-1">
              {tabsWithKeys(PRINTER_TABS, visibleTabKeys).map((entry) => (
                <PrinterTabRow
                  key={tabKeyOf(entry)}
                  entry={entry}
                  label={tabLabel(entry, t, filamentTabLabel)}
                  active={activeKey === tabKeyOf(entry)}
                  accent={accent}
                  onSelect={openTab}
                />
              ))}
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
});

// Signed out (local printers work without a session) the card offers sign-in instead.
function SignInCard({ folded }: { folded: boolean }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const label = t('login.authorize');
  return (
    <div className={folded ? 'flex justify-center' : 'flex'}>
      <button
        type="button"
        data-sign-in=""
        title={label}
        aria-label={label}
        onClick={() => navigate('/login')}
        className="flex min-w-0 flex-1 items-center justify-center gap-2 rounded-[10px] border border-white/10 text-[13px] font-semibold text-white/85 transition-colors duration-150 hover:bg-white/5"
        style={{ height: folded ? 28 : 34, maxWidth: folded ? 28 : undefined }}
      >
        <LogIn size={17} className="shrink-0" />
        {!folded && <span className="truncate">{label}</span>}
      </button>
    </div>
  );
}

function UserCard() {
  const { t } = useTranslation();
  const { authToken, userInfo, logout, isAuthenticated } = useAuth();
  const { collapsed, isMobile } = useSidebar();
  const folded = collapsed && !isMobile;
  const info = (typeof userInfo === 'object' && userInfo !== null ? userInfo : {}) as Record<string, unknown>;
  const fallback = [info.name, info.preferred_username, info.email].find((v) => typeof v === 'string' && v !== '') as string | undefined;
  const name = displayNameOf(authToken, userInfo) ?? fallback ?? 'User';
  const company = companyIdOf(authToken);
  const [hovered, setHovered] = useState(false);
  if (!isAuthenticated) return <SignInCard folded={folded} />;
  const button = (
    <button
      type="button"
      data-logout=""
      title={t('nav.logout')}
      aria-label={t('nav.logout')}
      onClick={() => void logout()}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      className="flex shrink-0 items-center justify-center rounded-[10px] transition-colors duration-150 hover:bg-red-500/10"
      style={{ width: folded ? 28 : 34, height: folded ? 28 : 34, color: hovered ? 'var(--color-error)' : 'rgba(255,255,255,0.6)' }}
    >
      <LogOut size={17} />
    </button>
  );
  if (folded) return <div className="flex justify-center">{button}</div>;
  return (
    <div className="flex items-center gap-2" data-user-card="">
      <div className="min-w-0 flex-1">
        <div className="truncate text-[13px] font-semibold text-white/90">{name}</div>
        {company && <div className="truncate text-[11px] text-white/50">{company}</div>}
      </div>
      {button}
    </div>
  );
}

function Brand() {
  const { t } = useTranslation();
  const { pinned, setPinned, collapsed, isMobile } = useSidebar();
  const folded = collapsed && !isMobile;
  const pinLabel = t(pinned ? 'nav.unpinSidebar' : 'nav.pinSidebar');
  return (
    <div className="flex items-center gap-2 border-b border-white/6 px-3 pb-[14px] pt-[6px]">
      <span role="img" aria-label="Hub" className={folded ? 'mx-auto' : undefined} style={folded ? { filter: 'brightness(0.6) saturate(0.9)' } : undefined}>
        <HubLogo size={folded ? 26 : 32} />
      </span>
      {!folded && (
        <span className="rounded-[8px] border border-white/8 px-2 py-0.5">
          <span className="bg-gradient-to-r from-interactive to-accent bg-clip-text font-heading text-[22px] font-extrabold text-transparent">Hub</span>
        </span>
      )}
      {!folded && !isMobile && (
        <button
          type="button"
          data-pin=""
          title={pinLabel}
          aria-label={pinLabel}
          aria-pressed={pinned}
          onClick={() => setPinned(!pinned)}
          className="ml-auto flex h-[22px] w-[22px] items-center justify-center rounded-[6px]"
          style={pinned ? { color: DEFAULT_ACCENT, background: tint(DEFAULT_ACCENT, 14), border: `1px solid ${tint(DEFAULT_ACCENT, 30)}` } : { color: 'rgba(255,255,255,0.24)' }}
        >
          <Pin size={11} style={{ transform: pinned ? 'none' : 'rotate(45deg)', transition: 'transform 0.2s' }} />
        </button>
      )}
    </div>
  );
}

export function AppSidebar() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const { printers, setShowPrinterRegistration } = usePrinterFields();
  const addIcon = useMemo(() => <Plus {...NAV_ICON} />, []);
  const openAdd = useCallback(() => setShowPrinterRegistration(true), [setShowPrinterRegistration]);
  const go = useMemo(() => Object.fromEntries(NAV_ENTRIES.map(({ path }) => [path, () => navigate(path)])), [navigate]);
  return (
    <Sidebar>
      <div data-drag-region="" style={{ height: TITLE_BAR_HEIGHT }} className="shrink-0" />
      <Brand />
      <SidebarContent>
        <nav aria-label={t('nav.navigation')} className="flex flex-col gap-1 px-1.5 py-2">
          <GroupLabel text={t('nav.navigation')} />
          {NAV_ENTRIES.map((entry) => (
            <SidebarNavItem
              key={entry.path}
              rowKey={entry.path}
              label={entry.label === 'VPN' ? 'VPN' : t(entry.label)}
              icon={entry.icon}
              active={entry.active(pathname)}
              onSelect={go[entry.path]}
            />
          ))}
          <div className="h-2" />
          <GroupLabel text={t('nav.devices')} />
          {printers.map((printer, index) => (
            <SidebarPrinterRow key={printerRouteId(printer)} printer={printer} index={index} path={decodedPath(pathname)} />
          ))}
          <SidebarNavItem rowKey="add" label={t('nav.add')} icon={addIcon} active={false} onSelect={openAdd} />
        </nav>
      </SidebarContent>
      <SidebarFooter>
        <UserCard />
      </SidebarFooter>
    </Sidebar>
  );
}
