// The connected printer page: a sticky header with the tab bar, switches and
// alert chips, the printer-wide banners, and the active tab's content.
import { lazy, Suspense, useEffect, useMemo, type ComponentType, type LazyExoticComponent } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate, useParams } from 'react-router-dom';
import { Badge, cn, Spinner, useOptionalSidebar, Z_PRINTER_TABS } from '../../kit';
import { AlertChip, AlertStack, usePrinterAlerts } from './AlertChips';
import { Announcements } from './Announcements';
import { hiddenTabsOf } from '../../services/printers/page/capabilities';
import { useCompanionInfo, useLayoutBreakpoint, usePrinterCapabilities, usePrinterState } from '../../services/printers/page/contexts';
import { useOptionalPrinterTabsContext } from '../../services/printers/page/tabsContext';
import { KlipperBanner } from './KlipperBanner';
import { LIVE_STATE_COLORS } from '../../services/printers/page/printerState';
import { liveStateText } from '../../services/printers/liveStatus';
import { PowerSwitches } from './PowerSwitches';
import { SaveConfigBanner } from './SaveConfigBanner';
import {
  activeTabKey,
  companionHiddenTabs,
  DASHBOARD_TAB,
  headerShowsTabs,
  tabKeyOf,
  tabLabel,
  visibleTabs,
  type PrinterTab,
  type TabContentProps,
} from '../../services/printers/page/tabs';
import { usePrinterPageSlots } from '../../services/printers/page/slots';
import { printerPath } from '../../services/printers/routes';
import { useCapabilityDetection } from './useCapabilityDetection';
import { usePrintFinishedNotifications } from './usePrintFinishedNotifications';
import { usePageFilament } from '../filament/usePageFilament';

const contents = new WeakMap<PrinterTab, LazyExoticComponent<ComponentType<TabContentProps>>>();

/** A tab's content, fetched when the tab is first shown. */
function contentOf(tab: PrinterTab): LazyExoticComponent<ComponentType<TabContentProps>> {
  let content = contents.get(tab);
  if (!content) {
    content = lazy(tab.load);
    contents.set(tab, content);
  }
  return content;
}

function LoadingModule() {
  const { t } = useTranslation();
  return (
    <div className="flex items-center justify-center gap-3 p-12 text-sm text-muted-foreground">
      <Spinner />
      {t('pp.loadingModule')}
    </div>
  );
}

export function PrinterShell(props: TabContentProps) {
  const { t } = useTranslation();
  const { id = props.printerId } = useParams();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const { canControl, liveState, klipperState, wsConnected, status } = usePrinterState();
  // A socket that stays open to a printer no longer answering is not a live link.
  const isLinkLive = wsConnected && liveState !== 'offline';
  const companion = useCompanionInfo();
  const capabilities = usePrinterCapabilities();
  const sidebar = useOptionalSidebar();
  const tabsContext = useOptionalPrinterTabsContext();
  const { isCompact } = useLayoutBreakpoint();
  const alerts = usePrinterAlerts();
  useCapabilityDetection(canControl);
  usePrintFinishedNotifications();
  usePageFilament(tabsContext?.publishFilamentTabLabel);

  const hidden = useMemo(() => hiddenTabsOf(capabilities, companionHiddenTabs(companion.present, props.isLocal)), [capabilities, companion.present, props.isLocal]);
  const { tabs: table } = usePrinterPageSlots();
  const tabs = useMemo(() => visibleTabs(table, hidden), [table, hidden]);
  const active = activeTabKey(pathname, hidden);
  const activeTab = table.find((tab) => tabKeyOf(tab) === active)!;
  const Content = contentOf(activeTab);

  const publish = tabsContext?.publishVisibleTabKeys;
  const keys = tabs.map(tabKeyOf).join(',');
  useEffect(() => {
    publish?.(keys.split(','));
  }, [publish, keys]);
  useEffect(() => () => publish?.(null), [publish]);

  const showTabs = headerShowsTabs(sidebar ?? { pinned: false, isMobile: false });
  const choose = (key: string) => navigate(printerPath(id, key === DASHBOARD_TAB ? null : key), { replace: true });

  return (
    <div className={cn('mx-auto flex w-full max-w-[1600px] flex-col gap-4', activeTab.fullHeight && 'h-full')} data-testid="printer-page">
      <header className="sticky top-0 flex flex-col gap-3 bg-ink/85 py-3 backdrop-blur" style={{ zIndex: Z_PRINTER_TABS }}>
        <div className="flex items-center gap-3">
          <h1 className="truncate text-xl font-semibold" data-testid="printer-name">
            {props.printerName}
          </h1>
          <Badge data-testid="print-state" data-state={liveState} style={{ color: LIVE_STATE_COLORS[liveState], background: `${LIVE_STATE_COLORS[liveState]}26` }}>
            {t(liveStateText({ status: liveState, klippyState: klipperState }))}
          </Badge>
          <span className={cn('h-2.5 w-2.5 shrink-0 rounded-full', isLinkLive ? 'bg-green-400' : 'bg-zinc-500')} data-testid="socket-state" data-connected={isLinkLive} />
          <div className="ml-auto flex items-center gap-2">
            <PowerSwitches />
            <AlertChip alerts={alerts} />
          </div>
        </div>
        {showTabs && (
          <nav role="tablist" aria-label={props.printerName ?? undefined} className="flex gap-1 overflow-x-auto" data-testid="printer-tabs">
            {tabs.map((tab) => {
              const key = tabKeyOf(tab);
              const label = tabLabel(tab, t, tabsContext?.filamentTabLabel ?? null);
              const Icon = tab.icon;
              return (
                <button
                  key={key}
                  type="button"
                  role="tab"
                  aria-selected={key === active}
                  title={isCompact ? label : undefined}
                  onClick={() => choose(key)}
                  className={cn(
                    'flex shrink-0 items-center gap-2 rounded-lg px-3 py-1.5 text-sm transition-colors',
                    key === active ? 'bg-primary/25 text-white' : 'text-muted-foreground hover:bg-white/5 hover:text-white',
                  )}
                  data-tab={key}
                >
                  <Icon size={16} aria-hidden />
                  <span className={cn(isCompact && 'sr-only')}>{label}</span>
                </button>
              );
            })}
          </nav>
        )}
        <AlertStack alerts={alerts} />
      </header>
      {liveState === 'offline' && status && (
        <p className="rounded-xl border border-amber-400/30 bg-amber-400/10 px-4 py-2 text-sm text-amber-200" role="status" data-testid="last-known-values">
          {t('pp.lastKnownValues')}
        </p>
      )}
      <KlipperBanner />
      <SaveConfigBanner />
      <Announcements />
      <div role="tabpanel" className={cn('min-h-0', activeTab.fullHeight ? 'flex-1' : '')} data-testid="tab-panel" data-tab={active}>
        <Suspense fallback={<LoadingModule />}>
          <Content {...props} />
        </Suspense>
      </div>
    </div>
  );
}
