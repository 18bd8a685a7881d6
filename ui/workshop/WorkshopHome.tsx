// The workshop home: the scene with a tag over every printer, the header with
// the fleet counters, the dock of the focused printer and the notices.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../account/AuthProvider';
import { etaSeconds, fleetEtaLabel } from '../fleet/fleetModel';
import type { LiveStatus } from '../fleet/liveStatus';
import type { PrinterRecord } from '../fleet/printerRecord';
import { workshopCounters } from './counters';
import { usePrinterFacts, useWorkshopViews } from './hooks';
import { SHAPE_HEIGHT } from './layout';
import { DOCK_WIDTH, PrinterDock } from './PrinterDock';
import { useLastSeen } from './dock/lastSeen';
import { useRecentlyCommanded } from './dock/useRecentlyCommanded';
import { WheelGesture, WHEEL_SILENCE_MS, type NavAction } from './navigation';
import { ProbeLine } from './scene/ProbeLine';
import type { ProbeReading } from './scene/SceneInput';
import { useOnBattery, useWorkshopLoop } from './scene/useWorkshopLoop';
import { readLook, writeLook, type Look } from './storage';
import { readCalmHome } from '../layout/workshopPrefs';
import { useKitReducedMotion } from '../kit/motion';
import { RestOverlay } from './RestOverlay';
import { RingMenu } from './RingMenu';
import { useActionSet } from './useActionSet';
import { useWorkshopActions, type WorkshopHandlers } from './useWorkshopActions';
import { useWorkshopDialogs, WorkshopDialogs } from './WorkshopDialogs';
import { TodayPanel } from './TodayPanel';
import { useTodayStats } from './useTodayStats';
import { STATE_LOOK, stateWordKey, type PrinterView } from './viewModel';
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
  vpnConnected: boolean;
  loading: boolean;
  error: string | null;
  onFallback: () => void;
  /** Refreshes the printer list and the pings after an action. */
  onChanged: () => void;
  emptyState: ReactNode;
  errorState: ReactNode;
}

const COUNTER_TICK_MS = 15_000;

function useClock(ms: number) {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(timer);
  }, [ms]);
  return now;
}

function Tag({ view, onFly, tagRef }: { view: PrinterView; onFly: () => void; tagRef: (el: HTMLButtonElement | null) => void }) {
  const { t } = useTranslation();
  const look = STATE_LOOK[view.state];
  const eta = view.state === 'printing' ? etaSeconds(view.live.progress, view.live.printDuration) : null;
  return (
    <button
      ref={tagRef}
      className="workshop-tag pointer-events-auto absolute left-0 top-0 flex items-center gap-1.5 whitespace-nowrap rounded-full border border-white/10 bg-[#0F0C1C]/80 px-2.5 py-1 text-xs"
      style={{ visibility: 'hidden' }}
      data-testid={`workshop-tag-${view.id}`}
      data-state={view.state}
      onFocus={onFly}
      onClick={onFly}
    >
      <span className="h-2 w-2 rounded-full" style={{ background: look.color }} />
      <span className="font-medium">{view.name}</span>
      <span style={{ color: look.color }}>{t(stateWordKey(view))}</span>
      {view.state === 'printing' && <span className="tabular-nums text-muted-foreground">{`${Math.round(view.progress * 100)}%`}</span>}
      {eta !== null && <span className="text-muted-foreground">{t('workshop.tag.left', { time: fleetEtaLabel(eta, t) })}</span>}
    </button>
  );
}

function WorkshopPage(props: WorkshopHomeProps) {
  const { t } = useTranslation();
  const { authToken } = useAuth();
  const { viewToggle, children, printers, live, vpnConnected, loading, error, onFallback } = props;
  const { views, hasViewsFailed, overview, wantsOverview, reloadOverview } = useWorkshopViews(printers, live, true);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const tags = useRef(new Map<string, HTMLButtonElement>());
  const viewsRef = useRef(views);
  viewsRef.current = views;
  const fallback = useRef(onFallback);
  fallback.current = onFallback;
  const [focused, setFocused] = useState<string | null>(null);
  const [look, setLook] = useState<Look>(readLook);
  const [ring, setRing] = useState<{ id: string; size: { width: number; height: number } } | null>(null);
  const [query, setQuery] = useState('');
  const ringRef = useRef(ring);
  ringRef.current = ring;
  const focusedRef = useRef(focused);
  focusedRef.current = focused;
  const [resting, setResting] = useState(false);
  const restingRef = useRef(resting);
  restingRef.current = resting;
  const returnFocus = useRef<HTMLElement | null>(null);
  const ringFollower = useRef<(() => void) | null>(null);
  const followRing = useCallback((move: (() => void) | null) => {
    ringFollower.current = move;
  }, []);
  const enterRest = (button: HTMLElement) => {
    returnFocus.current = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : button;
    setRing(null);
    setQuery('');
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
  const scene = useWorkshopLoop(canvasRef, { views, stillScene, isResting: resting, onBattery, reducedMotion, onFallback, onProbe: setProbe });
  const project = scene.project;
  const closeRing = useCallback(() => {
    setRing(null);
    setQuery('');
  }, []);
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

  // Tags, the ring and the flying mark follow the camera after every drawn frame.
  useEffect(() => {
    const placeTags = () => {
      for (const view of viewsRef.current) {
        const tag = tags.current.get(view.id);
        if (!tag) continue;
        const point = scene.project(view.x, SHAPE_HEIGHT[view.shape] + 0.35, view.z);
        tag.style.visibility = point.behind ? 'hidden' : 'visible';
        tag.style.transform = `translate(${Math.round(point.x)}px, ${Math.round(point.y)}px) translate(-50%, -100%)`;
      }
    };
    const offFrame = scene.subscribe(() => {
      placeTags();
      ringFollower.current?.();
      if (rootRef.current) rootRef.current.dataset.flying = String(scene.isFlying());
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
  useEffect(() => {
    scene.setMenu(ring?.id ?? null);
  }, [scene, ring?.id]);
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
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT' || target.isContentEditable || target.closest('[role=dialog],[role=alertdialog]'))) return;
      if (restingRef.current) {
        if (event.key === 'Escape' || event.key === 'Tab') event.preventDefault();
        if (event.key === 'Escape') leaveRest();
        return;
      }
      if (ringRef.current) {
        if (event.key === 'Escape') {
          event.preventDefault();
          closeRing();
        } else if (event.key.length === 1 && event.key.trim()) {
          event.preventDefault();
          setQuery((q) => q + event.key);
        }
        return;
      }
      if (event.key === 'Enter' && !event.repeat && focusedRef.current && (!target || target === document.body || target.closest('[data-testid=workshop-home]'))) {
        event.preventDefault();
        setRing({ id: focusedRef.current, size: { width: root.clientWidth - DOCK_WIDTH - 20, height: root.clientHeight } });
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
  }, [scene, closeRing, leaveRest]);

  const counters = workshopCounters(views, now, !wantsOverview || overview !== null);
  const countKnown = views.length > 0 || (!loading && !error);
  const focusedView = views.find((v) => v.id === focused) ?? null;
  const focusedRecord = focusedView ? (printers.find((p) => String(p.id) === focusedView.id) ?? null) : null;
  const facts = usePrinterFacts(focusedRecord, vpnConnected);
  const lastSeen = useLastSeen(views);
  const recentlyCommanded = useRecentlyCommanded(focusedView?.id ?? null);
  const ringView = ring ? (views.find((v) => v.id === ring.id) ?? null) : null;
  const ringRecord = ringView ? (printers.find((p) => String(p.id) === ringView.id) ?? null) : null;
  const ringItems = useActionSet({
    view: ringView, record: ringRecord, overview, wantsOverview, isWanted: true, keepsPlaces: true, isFault: !!ringView && ringView.id === focused && !!facts?.isFault,
  }).items;
  const ringKey = ringItems.map((i) => i.id).join(',');
  const openedWith = useRef<string | null>(null);
  useEffect(() => {
    // A ring whose actions changed (the printer's state moved on) closes.
    if (!ring) openedWith.current = null;
    else if (openedWith.current === null) openedWith.current = ringKey;
    else if (openedWith.current !== ringKey) closeRing();
  }, [ring, ringKey, closeRing]);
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
    <div ref={rootRef} className={`workshop-home flex overflow-hidden ${resting ? 'fixed inset-0 z-[125]' : 'relative min-h-[calc(100vh-48px)] flex-1 rounded-3xl'}`} data-testid="workshop-home" data-focused={focused ?? ''}>
      <canvas ref={canvasRef} className="absolute inset-0 h-full w-full" data-testid="workshop-canvas" />
      <div className={`workshop-vignette pointer-events-none absolute inset-0 ${ring ? 'workshop-vignette-dark' : ''}`} />
      {!resting && <ProbeLine reading={probe} />}
      {resting ? (
        <RestOverlay view={focusedView} onExit={leaveRest} />
      ) : (
        <>
        <div className="pointer-events-none absolute inset-0">
          {views.map((view) => (
            <Tag
              key={view.id}
              view={view}
              onFly={() => scene.flyTo(view.id)}
              tagRef={(el) => {
                if (el) tags.current.set(view.id, el);
                else tags.current.delete(view.id);
              }}
            />
          ))}
        </div>
        <header className="pointer-events-none absolute left-6 right-6 top-[33px] flex items-start justify-between gap-4">
          <div className="flex flex-col gap-2">
            <h2 className="font-display text-2xl" data-testid="workshop-title">{countKnown ? `${t('nav.devices')} (${views.length})` : t('nav.devices')}</h2>
            {countKnown && (
              <div role="group" aria-label={t('workshop.summary.label')} className="flex flex-wrap gap-4 text-sm" data-testid="workshop-summary">
                <span data-testid="summary-printing"><b className="tabular-nums">{dash(counters.printing)}</b> {t('workshop.summary.printing', { count: counters.printing ?? 0 })}</span>
                <span data-testid="summary-awaiting" style={{ color: (counters.awaiting ?? 0) > 0 ? '#FDBA4F' : undefined }}><b className="tabular-nums">{dash(counters.awaiting)}</b> {t('workshop.summary.awaiting', { count: counters.awaiting ?? 0 })}</span>
                <span data-testid="summary-next"><b>{counters.nextFinish === null ? '—' : fleetEtaLabel(counters.nextFinish, t)}</b> {t('workshop.summary.nextFinish')}</span>
                {counters.errors > 0 && <span data-testid="summary-errors" style={{ color: '#FF8A95' }}><b className="tabular-nums">{counters.errors}</b> {t('workshop.summary.errors', { count: counters.errors })}</span>}
              </div>
            )}
            {countKnown && counters.known > 0 && counters.known < counters.total && (
              <span className="text-xs text-muted-foreground">{t('workshop.summary.partial', { known: counters.known, total: counters.total })}</span>
            )}
          </div>
          <div className="pointer-events-auto flex items-center gap-2">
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
        <div className={`pointer-events-none absolute left-6 top-[150px] flex flex-col gap-2 ${focusedView ? 'right-[384px]' : 'right-6'}`} data-testid="workshop-notices">
          <div className="pointer-events-auto flex flex-col gap-2">{children}</div>
          {[...actions.notices].map(([id, notice]) => (
            <div key={id} role="alert" className={`pointer-events-auto flex items-center justify-between gap-3 rounded-2xl border px-4 py-2 text-sm ${notice.tone === 'error' ? 'border-red-500/40 bg-[#2A1420]/95 text-red-200' : 'border-amber-500/40 bg-[#2A2114]/95 text-amber-100'}`}>
              <span>{notice.text}</span>
              <button className="text-xs underline" onClick={() => actions.clearNotice(id)}>{t('common.dismiss')}</button>
            </div>
          ))}
        </div>
        {views.length > 0 && printers.length > 0 && <TodayPanel today={today} />}
        {centre && <div className="absolute inset-0 flex items-center justify-center p-6">{centre}</div>}
        <div className={`workshop-look absolute bottom-5 flex rounded-xl border border-white/10 bg-black/40 p-0.5 text-xs ${focusedView ? 'workshop-look-docked' : 'right-5'}`} role="radiogroup" aria-label={t('workshop.look.label')} data-testid="look-switch">
          {(['contour', 'model'] as const).map((option) => (
            <button key={option} role="radio" aria-checked={look === option} className={`rounded-lg px-3 py-1.5 ${look === option ? 'bg-[#5B5DFF]/30 text-white' : 'text-muted-foreground'}`} onClick={() => chooseLook(option)}>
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
        {ring && ringView && (
          <RingMenu
            key={ring.id}
            view={ringView}
            items={ringItems}
            project={project}
            size={ring.size}
            query={query}
            onQuery={setQuery}
            onRun={(id) => void actions.run(id, ringView, { isFault: ringView.id === focused && !!facts?.isFault })}
            onClose={closeRing}
            follow={followRing}
          />
        )}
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
