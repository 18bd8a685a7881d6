// The production page: loads the company's queues, picks the tab, keeps the
// guide, and runs print requests (dropped files, library files, the Print
// action) through the print dialog one at a time.
import { Boxes, ClipboardList, Files, Printer } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import { useAuth } from '../services/session/AuthProvider';
import { PrintDialog } from '../gcode/print/PrintDialog';
import { Alert, Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Tabs, TabsList, TabsTrigger } from '../kit';
import { useOptionalFileDrop } from '../services/gcode/fileDrop';
import { logger } from '../framework/logger';
import { parseProductionQuery, PRODUCTION_TABS, type ProductionLink, type ProductionTab } from '../services/production/routes';
import { FleetTab } from './FleetTab';
import { httpStatusOf, Unavailable } from '../services/hub/errors';
import { InventoryTab } from './InventoryTab';
import { LibraryTab } from './LibraryTab';
import { OrdersTab } from './OrdersTab';
import { Skeleton, UnavailableRetry } from './parts';
import { bringSources, finishRequest, NO_PRINT_REQUESTS, setDropRejected, setSending, type PrintSource } from '../services/production/printRequests';
import { listQueues } from '../services/production/productionApi';
import { queueView, type QueueListState } from './queueView';

export const GUIDE_KEY = 'production.guide.seen.v2';

function guideSeen(): boolean {
  try {
    return window.localStorage.getItem(GUIDE_KEY) === '1';
  } catch (error) {
    logger.warn('[production] guide flag unreadable:', error);
    return true;
  }
}

const TAB_ICONS = { fleet: Printer, orders: ClipboardList, files: Files, inventory: Boxes } as const;

export function ProductionPage() {
  const { t } = useTranslation();
  const { authToken: token } = useAuth();
  const location = useLocation();
  const navigate = useNavigate();
  const [link] = useState<ProductionLink | null>(() => parseProductionQuery(location.search));
  const [picked, setPicked] = useState<ProductionTab | null>(link?.tab ?? null);
  const [linkOrder, setLinkOrder] = useState(link?.orderId);
  const [linkSpool, setLinkSpool] = useState(link?.spoolCode);
  const [overviewUnavailable, setOverviewUnavailable] = useState(false);
  const [queues, setQueues] = useState<QueueListState>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [requests, setRequests] = useState(NO_PRINT_REQUESTS);
  const [guideOpen, setGuideOpen] = useState(false);
  const [editorOpen, setEditorOpen] = useState<boolean | null>(null);
  const focusBefore = useRef<Element | null>(null);
  const latestRequests = useRef(requests);
  latestRequests.current = requests;
  const bring = useCallback((sources: PrintSource[]) => {
    const now = latestRequests.current;
    if (now.current === null && now.waiting.length === 0) focusBefore.current = document.activeElement;
    setRequests((state) => bringSources(state, sources));
  }, []);

  // The link is read once, when the page opens; the address goes back to the bare path.
  const linkHandled = useRef(false);
  useEffect(() => {
    if (linkHandled.current) return;
    linkHandled.current = true;
    if (link) navigate(location.pathname, { replace: true });
  }, [link, navigate, location.pathname]);

  const reload = useCallback(async (): Promise<boolean> => {
    if (!token) return false;
    let next: QueueListState;
    try {
      next = await listQueues(token);
    } catch (error) {
      next = httpStatusOf(error) === 403 ? 'forbidden' : Unavailable;
    }
    let refreshed = true;
    setQueues((current) => {
      if (next === Unavailable && Array.isArray(current)) {
        logger.warn('[production] queue list not refreshed, keeping the shown one');
        refreshed = false;
        return current;
      }
      return next;
    });
    return refreshed && next !== Unavailable;
  }, [token]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const view = useMemo(() => queueView(queues, selectedId), [queues, selectedId]);
  const loaded = view.kind === 'empty' || view.kind === 'ready';

  // Files dropped on the window while this page is shown become print requests once the queues load.
  const drop = useOptionalFileDrop();
  const pending = drop?.pendingFiles;
  useEffect(() => {
    if (!drop || view.kind === 'loading') return;
    if (!loaded) {
      if (pending && pending.length > 0) {
        drop.clearPending();
        setRequests((state) => setDropRejected(state, true));
      }
      return;
    }
    setRequests((state) => setDropRejected(state, false));
    if (!pending || pending.length === 0) return;
    const files = drop.claimPending();
    if (files.length > 0) bring(files.map((file) => ({ file })));
  }, [drop, pending, view.kind, loaded, bring]);
  const tab: ProductionTab = picked ?? (overviewUnavailable ? 'orders' : 'fleet');

  useEffect(() => {
    if (loaded && requests.current === null && requests.waiting.length === 0 && !guideSeen()) setGuideOpen(true);
  }, [loaded, requests]);

  const closeGuide = () => {
    setGuideOpen(false);
    try {
      window.localStorage.setItem(GUIDE_KEY, '1');
    } catch (error) {
      logger.warn('[production] guide flag not stored:', error);
    }
  };

  const endRequest = (ordered: boolean, report: { describeFailed?: boolean } = {}) => {
    setRequests((state) => {
      const next = finishRequest(state, report);
      if (next.current === null && focusBefore.current instanceof HTMLElement && focusBefore.current.isConnected) focusBefore.current.focus();
      return next;
    });
    if (ordered) {
      setRefresh((n) => n + 1);
      void reload();
    }
  };

  const onBusyChange = useCallback((sending: boolean) => setRequests((state) => (state.sending === sending ? state : setSending(state, sending))), []);

  const changeTab = (next: string) => {
    setPicked(next as ProductionTab);
    setLinkOrder(undefined);
    setLinkSpool(undefined);
  };

  const written = () => setRefresh((n) => n + 1);

  return (
    <section className="flex flex-1 flex-col gap-4 p-6" data-testid="production-page">
      <header className="flex flex-wrap items-center justify-between gap-3">
        <h1 className="text-2xl font-semibold">{t('production.title')}</h1>
        <Button variant="ghost" size="sm" onClick={() => setGuideOpen(true)} data-testid="guide-toggle">
          {t('production.guide.toggle')}
        </Button>
      </header>
      {view.kind === 'loading' && <Skeleton lines={4} />}
      {view.kind === 'unavailable' && <UnavailableRetry text={t('production.unavailable')} onRetry={() => void reload()} testId="production-unavailable" />}
      {view.kind === 'forbidden' && <p data-testid="production-no-company">{t('production.noCompany')}</p>}
      {requests.dropRejected && <Alert variant="warning">{t('production.print.dropRejected')}</Alert>}
      {loaded && (
        <>
          <Tabs value={tab} onValueChange={changeTab}>
            <TabsList>
              {PRODUCTION_TABS.map((name) => {
                const Icon = TAB_ICONS[name];
                return (
                  <TabsTrigger key={name} value={name} data-testid={`tab-${name}`}>
                    <Icon size={16} className="mr-2" />
                    {t(`production.tabs.${name}`)}
                  </TabsTrigger>
                );
              })}
            </TabsList>
          </Tabs>
          {requests.describeFailed && <Alert variant="warning">{t('production.print.describeFailed')}</Alert>}
          {tab === 'fleet' && token && (
            <FleetTab token={token} refresh={refresh} onQueuesChanged={() => void reload()} onOverviewUnavailable={setOverviewUnavailable} onPrint={() => bring([{}])} />
          )}
          {tab === 'orders' && token && (
            <OrdersTab
              token={token}
              refresh={refresh}
              openOrderId={linkOrder}
              editorOpen={editorOpen ?? overviewUnavailable}
              setEditorOpen={setEditorOpen}
              queueView={view}
              selectQueue={setSelectedId}
              reloadQueues={reload}
              onWritten={written}
            />
          )}
          {tab === 'files' && token && <LibraryTab token={token} refresh={refresh} onPrint={(asset) => bring([{ asset }])} />}
          {tab === 'inventory' && token && <InventoryTab token={token} openSpool={linkSpool} />}
        </>
      )}
      <Dialog open={guideOpen} onOpenChange={(open) => !open && closeGuide()}>
        <DialogContent size="lg" aria-label={t('production.guide.title')} data-testid="guide-dialog">
          <Guide />
        </DialogContent>
      </Dialog>
      {requests.current && (
        <PrintDialog
          key={requests.current.id}
          seed={requests.current.seed}
          token={token}
          onClose={() => endRequest(false)}
          onDone={(report) => endRequest(true, report)}
          onBusyChange={onBusyChange}
        />
      )}
    </section>
  );
}

function Guide() {
  const { t } = useTranslation();
  const steps = ['print', 'compatible', 'printing', 'remove', 'next'] as const;
  const cards = ['enable', 'print', 'remove', 'part'] as const;
  return (
    <div className="flex flex-col gap-4">
      <DialogHeader>
        <DialogTitle>{t('production.guide.title')}</DialogTitle>
        <DialogDescription>{t('production.guide.intro')}</DialogDescription>
      </DialogHeader>
      <ol className="grid grid-cols-5 gap-2 text-center text-[13px]">
        {steps.map((step) => (
          <li key={step} className="rounded-[12px] bg-white/5 p-2">
            <div className="font-semibold">{t(`production.guide.steps.${step}`)}</div>
            <div className="text-muted-foreground">{t(`production.guide.steps.${step}Caption`)}</div>
          </li>
        ))}
      </ol>
      <p className="text-[13px] text-muted-foreground">{t('production.guide.note')}</p>
      <ol className="grid grid-cols-2 gap-2 text-[13px]">
        {cards.map((card, i) => (
          <li key={card} className="rounded-[12px] border border-white/10 p-3">
            <span className="mr-2 font-mono text-accent-purple">{i + 1}</span>
            {t(`production.guide.cards.${card}`)}
          </li>
        ))}
      </ol>
    </div>
  );
}

export default ProductionPage;
