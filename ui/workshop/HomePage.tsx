// The home screen: the workshop or the list of printer tiles, the VPN banner,
// hub access repairs, deletes, renames, models and pairing.
import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { RefreshCw } from 'lucide-react';
import { useAuth } from '../services/session/AuthProvider';
import { Alert, Button, useConfirm } from '../kit';
import { backendApi } from '../services/hub/backendApi';
import { useVPN } from '../services/vpn/VPNProvider';
import { logger } from '../framework/logger';
import type { WorkshopHandlers } from './WorkshopHome';
import { WorkshopLoading } from './WorkshopLoading';
import { takeLostSceneMark } from './storage';
import { fleetLiveStatus } from '../services/printers/fleetModel';
import type { LiveStatus } from '../services/printers/liveStatus';
import { usePrinterContext } from '../services/printers/PrinterProvider';
import type { HubPrinter, LocalPrinter, PrinterRecord } from '../services/printers/printerRecord';
import { useBedMiniatures } from '../gcode/miniature/useBedMiniatures';
import { useLivePrinterStatus } from '../services/printers/useLivePrinterStatus';
import { hasWebGL2 } from '../kit/webgl';
import { tileBadge } from '../fleet/dashboard/badges';
import { LocalModelDialog, PairDialog, PrinterModelModal, RenameDialog } from '../fleet/dashboard/dialogs';
import { renameHubPrinter } from '../fleet/dashboard/hubDeviceRequests';
import { PrinterTile, tileName } from '../fleet/dashboard/PrinterTile';
import { EmptyScreen, ErrorScreen } from './homeScreens';
import { useStoredView, writeView, type HomeView } from '../fleet/dashboard/viewStore';
import { connectWithRechecks, vpnBannerShown } from '../fleet/dashboard/vpnConnect';

const WorkshopHome = lazy(() => import('./WorkshopHome'));

function ViewToggle({ view, onChange }: { view: HomeView; onChange: (view: HomeView) => void }) {
  const { t } = useTranslation();
  return (
    <div role="radiogroup" aria-label={t('workshop.view.label')} className="flex rounded-xl border border-white/10 bg-black/30 p-0.5 text-xs" data-testid="view-toggle">
      {(['workshop', 'list'] as const).map((option) => (
        <button
          key={option}
          role="radio"
          aria-checked={view === option}
          className={`rounded-lg px-3 py-1.5 ${view === option ? 'bg-primary/30 text-white' : 'text-muted-foreground'}`}
          onClick={() => onChange(option)}
        >
          {t(`workshop.view.${option}`)}
        </button>
      ))}
    </div>
  );
}

function VpnBanner({ hasHubPrinter, token, connected, onConnected }: { hasHubPrinter: boolean; token: string | null; connected: boolean; onConnected: () => void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The status provider of the VPN screens tells connecting and failures apart once it lands.
  if (!vpnBannerShown(busy ? 'connecting' : error ? 'error' : connected ? 'connected' : 'disconnected', hasHubPrinter)) return null;
  const connect = async () => {
    setError(null);
    setBusy(true);
    const result = await connectWithRechecks(
      () => backendApi.quickConnect(token ?? '', false),
      () => backendApi.vpnStatus(),
    );
    setBusy(false);
    if (result.ok) return onConnected();
    logger.warn('[VPN] quickConnect failed:', result.error);
    setError(t('dashboard.vpnConnectFailed'));
  };
  return (
    <div className="flex flex-wrap items-center justify-between gap-3 rounded-2xl border border-amber-500/30 bg-amber-500/5 px-4 py-3" data-testid="vpn-banner">
      <div className="flex flex-col gap-1">
        <strong className="text-sm">{t('dashboard.vpnNeededForCloud')}</strong>
        {error ? (
          <span role="alert" className="text-xs text-red-400">
            {error}
          </span>
        ) : (
          <span className="text-xs text-muted-foreground">{t(busy ? 'vpn.statusConnecting' : 'dashboard.clickToConnect')}</span>
        )}
      </div>
      <Button size="sm" variant="tint-amber" disabled={busy} onClick={() => void connect()} data-testid="vpn-connect">
        {t(busy ? 'vpn.connecting' : 'vpn.connectVPN')}
      </Button>
    </div>
  );
}

/** The error to show: while a load runs the last one stays; retry hides it at once. */
function useStickyError(error: string | null, loading: boolean, retry: () => void) {
  const [shown, setShown] = useState(error);
  useEffect(() => {
    if (!loading) setShown(error);
  }, [error, loading]);
  return {
    error: shown,
    retry: () => {
      setShown(null);
      retry();
    },
  };
}

type Dialog = { kind: 'rename'; printer: PrinterRecord } | { kind: 'model'; printer: PrinterRecord } | { kind: 'pair'; printer: LocalPrinter } | null;

export default function DashboardPage() {
  const { t } = useTranslation();
  const { authToken } = useAuth();
  const vpnConnected = useVPN().nativeVpnConnected;
  const context = usePrinterContext();
  const { printers, printersLoading, printersError, refreshPrinters, setShowPrinterRegistration } = context;
  const stored = useStoredView();
  const [sceneLost, setSceneLost] = useState(takeLostSceneMark);
  const webgl = hasWebGL2();
  const view: HomeView = webgl && !sceneLost && stored !== 'list' ? 'workshop' : 'list';
  const chooseView = (next: HomeView) => {
    setSceneLost(false);
    writeView(next);
  };

  const { results, refresh: refreshLive } = useLivePrinterStatus(printers, vpnConnected);
  const live = useMemo(
    () => new Map<string, LiveStatus>(printers.map((p) => [String(p.id), fleetLiveStatus(p, results.get(String(p.id)), vpnConnected)])),
    [printers, results, vpnConnected],
  );
  // A VPN that comes up makes the hub list worth reloading.
  useEffect(() => {
    if (vpnConnected) void refreshPrinters();
  }, [vpnConnected, refreshPrinters]);
  const miniatures = useBedMiniatures(printers, live);
  const refresh = () => {
    void refreshPrinters();
    void refreshLive();
  };
  const sticky = useStickyError(printersError, printersLoading, refresh);
  const [pageError, setPageError] = useState<string | null>(null);
  const [repairing, setRepairing] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const { dialog: confirmDialog, confirm } = useConfirm();
  const hasHubPrinter = printers.some((p) => p.source === 'cloud');

  const fix = async (printer: HubPrinter) => {
    if (repairing) return;
    const status = String((printer.access as { status?: unknown })?.status);
    const serial = String(printer.printer_serial ?? printer.id);
    setRepairing(true);
    logger.info(`[AutoFix] Attempting to fix ${status} for printer ${serial}`);
    try {
      if (status === 'user_no_vpn_peer') {
        logger.info('[AutoFix] Syncing VPN config (re-registering peer)...');
        await backendApi.syncConfig(authToken ?? '');
      } else {
        logger.info('[AutoFix] Reconnecting VPN to sync nftables...');
        await backendApi.stopVPN();
        await new Promise((r) => setTimeout(r, 500));
        await backendApi.quickConnect(authToken ?? '', false);
        await new Promise((r) => setTimeout(r, 1500));
      }
      await refreshPrinters();
      logger.info(`[AutoFix] Fix attempt completed for ${serial}`);
    } catch (error) {
      logger.warn(`[AutoFix] Failed for ${serial}:`, error);
      setPageError(t('dashboard.autoFixFailed'));
    } finally {
      setRepairing(false);
    }
  };

  const remove = async (printer: PrinterRecord) => {
    const name = printer.source === 'local' ? printer.name : String(printer.printer_name || printer.printer_serial || printer.name || '');
    const yes = await confirm({ title: t('printers.deleteConfirmTitle'), message: t('printers.deleteConfirm', { name }), confirmLabel: t('printers.delete'), danger: true });
    if (!yes) return;
    try {
      if (printer.source === 'local') await context.deleteLocalPrinter(printer.id);
      else await context.deletePrinter(printer.id);
    } catch (error) {
      logger.warn('[Printers] delete failed:', error);
      setPageError(t('printers.deleteError'));
    }
  };

  const rename = async (printer: PrinterRecord, name: string): Promise<string | null> => {
    if (printer.source === 'local') {
      context.setLocalPrinterName(printer.id, name);
      return null;
    }
    const result = await renameHubPrinter(authToken, printer.id, name);
    if (result.ok) {
      void refreshPrinters();
      return null;
    }
    const byStatus: Record<number, string> = { 401: 'renamePrinter.errorAuth', 403: 'renamePrinter.errorForbidden', 404: 'renamePrinter.errorNotFound' };
    if (result.status === null) return t('renamePrinter.errorNetwork');
    return byStatus[result.status] ? t(byStatus[result.status]!) : t('renamePrinter.errorStatus', { status: result.status, message: result.message ?? '' });
  };

  const banners = (
    <>
      <VpnBanner hasHubPrinter={hasHubPrinter} token={authToken} connected={vpnConnected} onConnected={() => void refreshPrinters()} />
      {pageError && (
        <Alert variant="destructive" className="flex items-center justify-between" data-testid="page-error">
          <span>{pageError}</span>
          <Button size="xs" variant="ghost" onClick={() => setPageError(null)}>
            {t('common.dismiss')}
          </Button>
        </Alert>
      )}
    </>
  );
  const toggle = <ViewToggle view={view} onChange={chooseView} />;

  const nothing = printers.length === 0;
  const hasLocal = printers.some((p) => p.source === 'local');
  let content;
  if (sticky.error && !hasLocal && nothing) content = <ErrorScreen message={sticky.error} onRetry={sticky.retry} />;
  else if (printersLoading && nothing)
    content = (
      <div className="grid gap-4 [grid-template-columns:repeat(auto-fill,minmax(300px,1fr))]" data-testid="dashboard-skeletons">
        {[0, 1].map((i) => (
          <div key={i} className="h-64 animate-pulse rounded-2xl bg-white/[0.04]" />
        ))}
      </div>
    );
  else if (nothing)
    content = (
      <EmptyScreen
        title={t('printers.notFound')}
        description={t('printers.emptyDescription')}
        actionLabel={t('dashboard.addPrinter')}
        onAction={() => setShowPrinterRegistration(true)}
      />
    );
  else
    content = (
      <div className="relative flex flex-col gap-4">
        {sticky.error && (
          <Alert variant="warning" data-testid="list-warning">
            {sticky.error}
          </Alert>
        )}
        <div className="flex items-center gap-3">
          <h2 className="text-lg font-semibold" data-testid="devices-heading">{`${t('nav.devices')} (${printers.length})`}</h2>
          <Button variant="ghost" size="icon-sm" aria-label={t('common.refresh')} disabled={printersLoading} onClick={refresh} data-testid="dashboard-refresh">
            <RefreshCw size={16} className={printersLoading ? 'animate-spin' : ''} />
          </Button>
        </div>
        <div className="grid gap-4 [grid-template-columns:repeat(auto-fill,minmax(300px,1fr))]">
          {printers.map((printer) => {
            const key = String(printer.id);
            const status = live.get(key);
            const miniature = miniatures.get(key);
            const badge = tileBadge(printer, status, printer.source === 'cloud' && !vpnConnected, !!miniature && (status?.status === 'printing' || status?.status === 'paused'));
            return (
              <PrinterTile
                key={key}
                printer={printer}
                badge={badge}
                live={status}
                miniature={miniature}
                token={authToken}
                actions={{
                  open: () => void context.handlePrinterClick(printer),
                  fix: () => void fix(printer as HubPrinter),
                  remove: () => void remove(printer),
                  pair: () => printer.source === 'local' && setDialog({ kind: 'pair', printer }),
                  rename: () => setDialog({ kind: 'rename', printer }),
                  chooseModel: () => setDialog({ kind: 'model', printer }),
                  remoteAccess: () => context.openRemoteAccess(printer),
                }}
              />
            );
          })}
          <button
            className="flex min-h-40 flex-col items-center justify-center gap-2 rounded-2xl border border-dashed border-white/15 text-muted-foreground hover:border-primary/50 hover:text-white"
            onClick={() => setShowPrinterRegistration(true)}
            data-testid="add-printer-tile"
          >
            <span className="text-3xl">+</span>
            {t('dashboard.addPrinter')}
          </button>
        </div>
        {printersLoading && <div className="pointer-events-none absolute inset-0 rounded-2xl bg-black/10" />}
      </div>
    );

  const handlers: WorkshopHandlers = {
    onDiagnostics: (printer) => context.setDiagnosticsPrinter(printer),
    onDelete: (printer) => void remove(printer),
    onRemoteAccess: (printer) => context.openRemoteAccess(printer),
    onPair: (printer) => printer.source === 'local' && setDialog({ kind: 'pair', printer }),
    onAutoFix: (printer) => printer.source === 'cloud' && void fix(printer),
    onRename: (printer) => setDialog({ kind: 'rename', printer }),
    onLocalModel: (printer) => setDialog({ kind: 'model', printer }),
    confirm,
  };
  const open = dialog?.printer;
  return (
    <div className={`flex flex-1 flex-col gap-4 p-6 ${view === 'workshop' ? 'h-full' : ''}`} data-testid="dashboard" data-view={view}>
      <h1 className="sr-only">{t('nav.dashboard')}</h1>
      {view === 'workshop' ? (
        <Suspense fallback={<WorkshopLoading viewToggle={toggle}>{banners}</WorkshopLoading>}>
          <WorkshopHome
            viewToggle={toggle}
            handlers={handlers}
            printers={printers}
            live={live}
            miniatures={miniatures}
            vpnConnected={vpnConnected}
            loading={printersLoading}
            error={sticky.error}
            onFallback={() => setSceneLost(true)}
            onAddPrinter={() => setShowPrinterRegistration(true)}
            onChanged={refresh}
            emptyState={
              <EmptyScreen
                title={t('printers.notFound')}
                description={t('printers.emptyDescription')}
                actionLabel={t('dashboard.addPrinter')}
                onAction={() => setShowPrinterRegistration(true)}
              />
            }
            errorState={<ErrorScreen message={sticky.error ?? ''} onRetry={sticky.retry} />}
          >
            {banners}
          </WorkshopHome>
        </Suspense>
      ) : (
        <>
          <div className="flex items-center justify-end gap-3 pt-2">
            {!webgl && <span className="text-xs text-muted-foreground">{t('workshop.noWebgl')}</span>}
            {webgl && sceneLost && <span className="text-xs text-muted-foreground">{t('workshop.sceneLost')}</span>}
            {webgl && toggle}
          </div>
          {banners}
          {content}
        </>
      )}
      {dialog?.kind === 'rename' && open && (
        <RenameDialog
          currentName={open.source === 'local' ? open.name : tileName(open)}
          isLocal={open.source === 'local'}
          onClose={() => setDialog(null)}
          onSave={(name) => rename(open, name)}
        />
      )}
      {dialog?.kind === 'model' && open?.source === 'local' && (
        <LocalModelDialog isOpen onClose={() => setDialog(null)} currentModelKey={open.catalogModelKey ?? null} onSave={(key) => context.setLocalPrinterModel(open.id, key)} />
      )}
      {dialog?.kind === 'model' && open?.source === 'cloud' && (
        <PrinterModelModal
          isOpen
          onClose={() => setDialog(null)}
          deviceId={open.id}
          currentModelKey={(open.printer_model_key as string | null) ?? null}
          onSaved={() => void refreshPrinters()}
          token={authToken}
        />
      )}
      {dialog?.kind === 'pair' && <PairDialog printer={dialog.printer} onClose={() => setDialog(null)} onOwner={() => void refreshPrinters()} />}
      {confirmDialog}
    </div>
  );
}
