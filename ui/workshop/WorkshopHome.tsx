// The workshop home: the scene with a tag over every printer, the header with
// the fleet counters, the dock of the focused printer and the notices.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { productionUrl } from '../services/production/routes';
import { useRackStock } from './rack/useRackStock';
import { useAuth } from '../services/session/AuthProvider';
import { fleetEtaLabel } from '../services/printers/fleetModel';
import type { LiveStatus } from '../services/printers/liveStatus';
import type { MiniatureState } from '../services/printers/miniatures';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { workshopCounters } from './counters';
import { usePrinterFacts, useWorkshopViews } from './hooks';
import { DOCK_WIDTH, PrinterDock } from './PrinterDock';
import { useLastSeen } from './dock/lastSeen';
import { useRecentlyCommanded } from './dock/useRecentlyCommanded';
import { WheelGesture, WHEEL_SILENCE_MS, type NavAction } from './navigation';
import { cardCorner } from './scene/cardCorner';
import { ProbeLine } from './scene/ProbeLine';
import type { ProbeReading } from './scene/SceneInput';
import { useOnBattery, useWorkshopLoop } from './scene/useWorkshopLoop';
import { readLook, writeLook, type Look } from './storage';
import { readCalmHome } from './prefs';
import { Z_WORKSHOP_OVERLAY } from '../kit/chrome';
import { useKitReducedMotion } from '../kit/motion';
import { RestOverlay } from './RestOverlay';
import { useWorkshopActions, type WorkshopHandlers } from './useWorkshopActions';
import { useWorkshopDialogs, WorkshopDialogs } from './WorkshopDialogs';
import { TodayPanel } from './TodayPanel';
import { useTodayStats } from './useTodayStats';
import { WorkshopOverlays, type RingKeys } from './WorkshopOverlays';
import { WorkshopBoundary } from './WorkshopBoundary';
import { WorkshopLoading } from './WorkshopLoading';
import './workshop.css';

export type { WorkshopHandlers };

export interface WorkshopHomeProps {
  viewToggle: ReactNode;
  handlers: WorkshopHandlers;
  children?: ReactNode;
  printers: readonly PrinterRecord[];
  live: ReadonlyMap<string, LiveStatus>;
  miniatures?: ReadonlyMap<string, MiniatureState>;
  vpnConnected: boolean;
  loading: boolean;
  error: string | null;
  onFallback: () => void;
  onAddPrinter: () => void;
  /** Refreshes the printer list and the pings after an action. */
  onChanged: () => void;
  emptyState: ReactNode;
  errorState: ReactNode;
}

const COUNTER_TICK_MS = 15_000;
const NOTICE_LOOK = {
  error: 'border-red-500/40 bg-workshop-error-surface/95 text-red-200',
  warning: 'border-amber-500/40 bg-workshop-warning-surface/95 text-amber-100',
};
const RING_STEPS: Record<string, number | undefined> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

function useClock(ms: number) {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(timer);
  }, [ms]);
  return now;
}

function WorkshopPage(props: WorkshopHomeProps) {
  const { t } = useTranslation();
  const { authToken } = useAuth();
  const { viewToggle, children, printers, live, vpnConnected, loading, error, onFallback } = props;
  const { views, hasViewsFailed, overview, wantsOverview, reloadOverview } = useWorkshopViews(printers, live, true, props.miniatures);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const viewsRef = useRef(views);
  viewsRef.current = views;
  const fallback = useRef(onFallback);
  fallback.current = onFallback;
  const [focused, setFocused] = useState<string | null>(null);
  const [look, setLook] = useState<Look>(readLook);
  const ringKeys = useRef<RingKeys>(null);
  const headerControls = useRef<HTMLDivElement>(null);
  const [ringOpen, setRingOpen] = useState(false);
  const focusedRef = useRef(focused);
  focusedRef.current = focused;
  const [resting, setResting] = useState(false);
  const restingRef = useRef(resting);
  restingRef.current = resting;
  const returnFocus = useRef<HTMLElement | null>(null);
  const enterRest = (button: HTMLElement) => {
    returnFocus.current = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : button;
    ringKeys.current?.close();
    setResting(true);
  };
  const leaveRest = useCallback(() => {
    setResting(false);
    const back = returnFocus.current;
    returnFocus.current = null;
    setTimeout(() => back?.focus(), 0);
  }, []);
  const [probe, setProbe] = useState<ProbeReading | null>(null);
  const [stillScene] = useState(readCalmHome);
  const onBattery = useOnBattery();
  const reducedMotion = useKitReducedMotion();
  const navigate = useNavigate();
  const [rackFailed, setRackFailed] = useState(false);
  const rack = useRackStock(authToken, wantsOverview && !rackFailed);
  const onSpoolOpen = useCallback((code: string) => navigate(productionUrl({ tab: 'inventory', spoolCode: code })), [navigate]);
  const onRackOpen = useCallback(() => navigate(productionUrl({ tab: 'inventory' })), [navigate]);
  const onRackFailed = useCallback(() => setRackFailed(true), []);
  const scene = useWorkshopLoop(canvasRef, {
    views,
    stillScene,
    isResting: resting,
    onBattery,
    reducedMotion,
    onFallback,
    onProbe: setProbe,
    rack,
    onSpoolOpen,
    onRackOpen,
    onRackFailed,
  });
  const now = useClock(COUNTER_TICK_MS);
  const dialogs = useWorkshopDialogs();
  const changed = () => {
    props.onChanged();
    if (wantsOverview) void reloadOverview();
  };
  const actions = useWorkshopActions({ token: authToken, printers, views, overview, wantsOverview, dialogs, handlers: props.handlers, onChanged: changed });

  useEffect(() => {
    if (hasViewsFailed) fallback.current();
  }, [hasViewsFailed]);

  // The flying mark follows the camera after every drawn frame.
  useEffect(() => {
    const offFrame = scene.subscribe(() => {
      const root = rootRef.current;
      if (!root) return;
      const hover = scene.rackHoverRef.current;
      // Written only when changed: every attribute write is a DOM mutation, even of an equal value.
      const marks = {
        flying: String(scene.isFlying()),
        rackFocus: String(scene.rackFocusRef.current),
        rackHover: hover?.kind === 'spool' ? `spool:${hover.code}` : (hover?.kind ?? ''),
      };
      for (const [key, value] of Object.entries(marks)) if (root.dataset[key] !== value) root.dataset[key] = value;
    });
    const offFocus = scene.subscribeFocus((id) => {
      markMoving();
      setFocused(id);
    });
    return () => {
      offFrame();
      offFocus();
    };
  }, [scene]);
  useEffect(() => {
    scene.setLook(look);
  }, [scene, look]);
  const focusDock = useCallback(() => {
    const dock = rootRef.current?.querySelector<HTMLElement>('[data-testid=printer-dock]');
    (dock?.querySelector<HTMLElement>('button:not([disabled])') ?? dock)?.focus();
  }, []);
  const markMoving = () => {
    if (rootRef.current) rootRef.current.dataset.flying = 'true';
  };
  useEffect(() => {
    markMoving();
  }, [resting]);
  const docked = views.some((v) => v.id === focused);
  useEffect(() => {
    scene.setSideInset(docked ? DOCK_WIDTH : 0);
    markMoving();
  }, [scene, docked]);

  // Keys and the wheel move the camera; the dock scrolls on its own.
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return undefined;
    const act = (action: NavAction) => scene.act(action);
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return;
      const target = event.target as HTMLElement | null;
      if (
        target &&
        (target.tagName === 'INPUT' ||
          target.tagName === 'TEXTAREA' ||
          target.tagName === 'SELECT' ||
          target.isContentEditable ||
          target.closest('[role=dialog],[role=alertdialog]'))
      )
        return;
      if (restingRef.current) {
        if (event.key === 'Escape' || event.key === 'Tab') event.preventDefault();
        if (event.key === 'Escape') leaveRest();
        return;
      }
      const keys = ringKeys.current;
      if (keys?.isOpen()) {
        if (event.key === 'Escape') {
          event.preventDefault();
          keys.close();
        } else if (event.key.length === 1 && event.key.trim()) {
          event.preventDefault();
          keys.type(event.key);
        } else if (RING_STEPS[event.key] && !event.repeat) {
          event.preventDefault();
          keys.moveFocus(RING_STEPS[event.key]!);
        }
        return;
      }
      if (event.key === 'Enter' && !event.repeat && focusedRef.current && (!target || target === document.body || target.closest('[data-testid=workshop-home]'))) {
        event.preventDefault();
        // Without room for the ring the dock takes the focus instead.
        if (!keys?.openHere(focusedRef.current)) focusDock();
        return;
      }
      const action = ({ ArrowRight: 'next', ArrowLeft: 'prev', ArrowUp: 'zoomIn', ArrowDown: 'zoomOut', Escape: 'zoomOut' } as Record<string, NavAction | undefined>)[event.key];
      if (action && !event.repeat) {
        event.preventDefault();
        act(action);
      }
    };
    const wheel = new WheelGesture();
    let quiet: ReturnType<typeof setTimeout> | undefined;
    const onWheel = (event: WheelEvent) => {
      if ((event.target as HTMLElement | null)?.closest('[data-workshop-scroll]')) return;
      event.preventDefault();
      const fired = wheel.wheel(event.deltaX, event.deltaY, event.deltaMode === 1, performance.now());
      if (fired) act(fired);
      clearTimeout(quiet);
      quiet = setTimeout(() => {
        const late = wheel.silence(performance.now());
        if (late) act(late);
      }, WHEEL_SILENCE_MS + 1);
    };
    window.addEventListener('keydown', onKey);
    root.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      window.removeEventListener('keydown', onKey);
      root.removeEventListener('wheel', onWheel);
      clearTimeout(quiet);
    };
  }, [scene, leaveRest, focusDock]);

  const counters = workshopCounters(views, now, !wantsOverview || overview !== null);
  const countKnown = views.length > 0 || (!loading && !error);
  const focusedView = views.find((v) => v.id === focused) ?? null;
  const focusedRecord = focusedView ? (printers.find((p) => String(p.id) === focusedView.id) ?? null) : null;
  const facts = usePrinterFacts(focusedRecord, vpnConnected);
  const tokenRef = useRef(authToken);
  tokenRef.current = authToken;
  const authTokenOf = useCallback(() => tokenRef.current, []);
  const lastSeen = useLastSeen(views);
  const recentlyCommanded = useRecentlyCommanded(focusedView?.id ?? null);
  const today = useTodayStats(printers, vpnConnected);
  const chooseLook = (next: Look) => {
    writeLook(next);
    setLook(next);
  };
  const dash = (value: number | null) => (value === null ? '—' : String(value));

  let centre: ReactNode = null;
  if (error && views.length === 0) centre = props.errorState;
  else if (!loading && printers.length === 0) centre = props.emptyState;
  else if (loading && views.length === 0) centre = <WorkshopLoading viewToggle={null} />;

  return (
    <div
      ref={rootRef}
      className={`workshop-home flex overflow-hidden ${resting ? 'fixed inset-0' : 'relative min-h-0 flex-1'}`}
      style={{ zIndex: resting ? Z_WORKSHOP_OVERLAY : undefined, ['--workshop-corner' as string]: `${cardCorner(resting)}px` }}
      data-testid="workshop-home"
      data-focused={focused ?? ''}
      data-rack={rack?.spools.length ?? 0}
    >
      <canvas ref={canvasRef} className="absolute inset-0 h-full w-full" data-testid="workshop-canvas" />
      <div className={`workshop-vignette pointer-events-none absolute inset-0 ${ringOpen && !resting ? 'workshop-vignette-dark' : ''}`} data-testid="workshop-vignette" />
      {!resting && <ProbeLine reading={probe} docked={!!focusedView} />}
      {resting ? (
        <RestOverlay view={focusedView} onExit={leaveRest} />
      ) : (
        <>
          <WorkshopOverlays
            control={scene}
            views={views}
            printers={printers}
            rootRef={rootRef}
            controlsRef={headerControls}
            focusedId={focused}
            dockOpen={!!focusedView}
            authToken={authTokenOf}
            overview={overview}
            wantsOverview={wantsOverview}
            busy={actions.busy}
            faultId={focused && facts?.isFault ? focused : null}
            onRun={(id, view) => void actions.run(id, view, { isFault: view.id === focused && !!facts?.isFault })}
            onFocusDock={focusDock}
            onAddPrinter={props.onAddPrinter}
            rack={rack}
            onRackOpen={onRackOpen}
            keysRef={ringKeys}
            onRingChange={setRingOpen}
          />
          <header className="pointer-events-none absolute left-6 right-6 top-[33px] flex items-start justify-between gap-4" data-ring-clear="">
            <div className="flex flex-col gap-2">
              <h2 className="font-display text-2xl" data-testid="workshop-title">
                {countKnown ? `${t('nav.devices')} (${views.length})` : t('nav.devices')}
              </h2>
              {countKnown && (
                <div role="group" aria-label={t('workshop.summary.label')} className="flex flex-wrap gap-4 text-sm" data-testid="workshop-summary">
                  <span data-testid="summary-printing">
                    <b className="tabular-nums">{dash(counters.printing)}</b> {t('workshop.summary.printing', { count: counters.printing ?? 0 })}
                  </span>
                  <span data-testid="summary-awaiting" style={{ color: (counters.awaiting ?? 0) > 0 ? 'var(--color-accent-amber)' : undefined }}>
                    <b className="tabular-nums">{dash(counters.awaiting)}</b> {t('workshop.summary.awaiting', { count: counters.awaiting ?? 0 })}
                  </span>
                  <span data-testid="summary-next">
                    <b>{counters.nextFinish === null ? '—' : fleetEtaLabel(counters.nextFinish, t)}</b> {t('workshop.summary.nextFinish')}
                  </span>
                  {counters.errors > 0 && (
                    <span data-testid="summary-errors" className="text-accent-rose">
                      <b className="tabular-nums">{counters.errors}</b> {t('workshop.summary.errors', { count: counters.errors })}
                    </span>
                  )}
                </div>
              )}
              {countKnown && counters.known > 0 && counters.known < counters.total && (
                <span className="text-xs text-muted-foreground">{t('workshop.summary.partial', { known: counters.known, total: counters.total })}</span>
              )}
            </div>
            <div ref={headerControls} className="pointer-events-auto flex items-center gap-2">
              <button
                className="rounded-xl border border-white/10 bg-black/30 px-3 py-1.5 text-xs disabled:opacity-40"
                title={t('workshop.rest.buttonHint')}
                disabled={views.length === 0}
                data-testid="rest-button"
                onClick={(e) => enterRest(e.currentTarget)}
              >
                {t('workshop.rest.button')}
              </button>
              {viewToggle}
            </div>
          </header>
          <div
            className={`pointer-events-none absolute left-6 top-[150px] flex flex-col gap-2 ${focusedView ? 'right-[408px]' : 'right-6'}`}
            data-testid="workshop-notices"
            data-ring-clear=""
          >
            <div className="pointer-events-auto flex flex-col gap-2">{children}</div>
            {[...actions.notices].map(([id, notice]) => (
              <div
                key={id}
                role="alert"
                className={`pointer-events-auto flex items-center justify-between gap-3 rounded-2xl border px-4 py-2 text-sm ${NOTICE_LOOK[notice.tone === 'error' ? 'error' : 'warning']}`}
              >
                <span>{notice.text}</span>
                <button className="text-xs underline" onClick={() => actions.clearNotice(id)}>
                  {t('common.dismiss')}
                </button>
              </div>
            ))}
          </div>
          {views.length > 0 && printers.length > 0 && <TodayPanel today={today} yielded={ringOpen} />}
          {centre && <div className="absolute inset-0 flex items-center justify-center p-6">{centre}</div>}
          <div
            className={`workshop-look absolute bottom-5 flex rounded-xl border border-white/10 bg-black/40 p-0.5 text-xs ${focusedView ? 'workshop-look-docked' : 'right-5'}`}
            role="radiogroup"
            aria-label={t('workshop.look.label')}
            data-testid="look-switch"
          >
            {(['contour', 'model'] as const).map((option) => (
              <button
                key={option}
                role="radio"
                aria-checked={look === option}
                className={`rounded-lg px-3 py-1.5 ${look === option ? 'bg-primary/30 text-white' : 'text-muted-foreground'}`}
                onClick={() => chooseLook(option)}
              >
                {t(`workshop.look.${option}`)}
              </button>
            ))}
          </div>
          <PrinterDock
            view={focusedView}
            record={focusedRecord}
            facts={facts}
            overview={overview}
            wantsOverview={wantsOverview}
            vpnConnected={vpnConnected}
            token={authToken}
            busy={!!focusedView && actions.busy.has(focusedView.id)}
            recentlyCommanded={recentlyCommanded}
            seen={focusedView ? (lastSeen.get(focusedView.id) ?? null) : null}
            run={(id, view) => void actions.run(id, view, { isFault: !!facts?.isFault })}
            startFile={(file, view) => void actions.startFile(file, view)}
            send={actions.send}
          />
        </>
      )}
      <WorkshopDialogs controller={dialogs} token={authToken} bedGate={overview?.bed_gate === true} onChanged={changed} />
    </div>
  );
}

export default function WorkshopHome(props: WorkshopHomeProps) {
  return (
    <WorkshopBoundary onFallback={props.onFallback}>
      <WorkshopPage {...props} />
    </WorkshopBoundary>
  );
}
