// The dock: the focused printer's state, tiles and actions at the page's right edge.
import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { etaSeconds, fleetEtaLabel, printerKey, type ProductionOverview } from '../services/printers/fleetModel';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { hubDeviceIdOf, printerTarget } from '../services/printers/endpoint';
import { isLibraryGcodeName, queueJobTitle } from '../services/production/jobTitle';
import { useCameraFrames } from '../production/useCameraFrames';
import { printerRoute } from '../services/printers/routes';
import { productionUrl } from '../services/production/routes';
import { manualStartAllowed, type ActionItem } from './actions';
import { ArmedPress, type DockCommand } from './commands';
import { CameraTile } from './dock/CameraTile';
import { CommandStrip } from './dock/CommandStrip';
import { ChainTile, MeshTile, MotionTile, PrepTile, ZTile } from './dock/ControlTiles';
import { HeatTile } from './dock/HeatTile';
import { MoreMenu } from './dock/MoreMenu';
import { ConsoleTile, FaultTile, FilesTile, LastJobTile, MaterialTile, OrderTile } from './dock/InfoTiles';
import type { Seen } from './dock/lastSeen';
import { useConsoleTail, useFileMaterial, useMaterialPresets, useRecentJobs } from './dock/useDockReads';
import { ClickGuard, DOCK_PALETTE, dockOrder, dockSlots, dockTiles, fileTitle, isFirstLayer, lastJobAndFiles, type PrinterFacts, type TileKind } from './dockModel';
import { useActionSet } from './useActionSet';
import { viewContext } from './useWorkshopActions';
import './dock/dock.css';
import { NOT_PARTICIPATING, stateWordKey, type PrinterView } from './viewModel';
import { printerTokens } from './printerIo';

export const DOCK_WIDTH = 372;
const LIGHT_MEMORY_MS = 5_000;
/** An action button: armed for a second press, dangerous, lit in the state's colour, or plain. */
const ACTION_LOOK = { armed: 'bg-red-500/50 text-white', danger: 'bg-white/5 text-red-300', lit: 'font-medium text-workshop-panel', plain: 'bg-white/10' };
const CAMERA_TILES = new Set<TileKind>(['camera', 'cameraFirst', 'cameraPart', 'cameraFault', 'cameraCommand']);

interface DockProps {
  view: PrinterView;
  record: PrinterRecord | null;
  facts: PrinterFacts | null;
  overview: ProductionOverview | null;
  wantsOverview: boolean;
  vpnConnected: boolean;
  token: string | null;
  busy: boolean;
  recentlyCommanded: boolean;
  seen: Seen | null;
  run: (actionId: string, view: PrinterView) => void;
  send: (command: DockCommand, view: PrinterView) => Promise<void>;
  /** Starts a recent file on the printer, when the page runs that flow. */
  startFile?: (filename: string, view: PrinterView) => void;
}

function Tile({ children, testId, index, className = '' }: { children: ReactNode; testId: string; index: number; className?: string }) {
  return (
    <section
      className={`workshop-tile shrink-0 rounded-2xl border border-white/[0.07] bg-white/[0.03] p-3 ${className}`}
      style={{ animationDelay: `${index * 26}ms` }}
      data-testid={`dock-tile-${testId}`}
    >
      {children}
    </section>
  );
}

const SWITCH_HOLD_MS = 3_000;
const CLOSE_MS = 360;

/**
 * The dock of the focused printer, none when `view` is null. Switching printers keeps the previous
 * printer's dock until the new one's facts arrive (3 s at most); closing keeps the last one while it slides out.
 */
export function PrinterDock(props: Omit<DockProps, 'view'> & { view: PrinterView | null }) {
  const last = useRef<DockProps | null>(null);
  const [since, setSince] = useState<{ id: string; at: number } | null>(null);
  const [closed, setClosed] = useState(true);
  const id = props.view?.id ?? null;
  const previous = last.current;
  const holding =
    !closed &&
    props.view !== null &&
    props.facts === null &&
    props.view.state !== 'muted' &&
    previous !== null &&
    previous.view.id !== id &&
    previous.facts !== null &&
    (since?.id !== id || Date.now() - since.at < SWITCH_HOLD_MS);
  useEffect(() => {
    if (id === null) {
      const timer = setTimeout(() => setClosed(true), CLOSE_MS);
      return () => clearTimeout(timer);
    }
    setClosed(false);
    setSince({ id, at: Date.now() });
    const timer = setTimeout(() => setSince({ id, at: 0 }), SWITCH_HOLD_MS);
    return () => clearTimeout(timer);
  }, [id]);
  if (props.view === null) return previous && !closed ? <DockPanel key={previous.view.id} {...previous} closing /> : null;
  if (!holding) last.current = props as DockProps;
  const shown = holding ? previous! : (props as DockProps);
  // Each printer's dock starts afresh: values held by its tiles never show on another printer.
  return <DockPanel key={shown.view.id} {...shown} />;
}

function DockPanel({
  view,
  record,
  facts,
  overview,
  wantsOverview,
  vpnConnected,
  token,
  busy,
  recentlyCommanded,
  seen,
  run,
  send,
  startFile,
  closing = false,
}: DockProps & { closing?: boolean }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const armed = useRef(new ArmedPress());
  const [, redraw] = useState(0);
  const [lightPress, setLightPress] = useState<{ on: boolean; at: number } | null>(null);
  const settled = facts !== null;
  const state = facts?.isFault ? 'error' : view.state === 'muted' && view.reasonKey === NOT_PARTICIPATING ? 'not_participating' : view.state;
  const resting = state === 'idle' || state === 'not_participating';
  const working = state === 'printing' || state === 'paused';
  const first = isFirstLayer(state, facts?.layer, view.live.printDuration);
  const deviceId = record ? hubDeviceIdOf(record) : null;
  const device = deviceId === null ? null : ((overview?.devices ?? []).find((d) => d.device_id === deviceId) ?? null);
  const order = dockOrder(overview as Parameters<typeof dockOrder>[0], deviceId);
  const lease = deviceId === null ? null : (((overview?.leases ?? []).find((l) => l.device_id === deviceId) ?? null) as Record<string, unknown> | null);
  const slots = dockSlots(facts?.spools, device);
  const fileMaterial = useFileMaterial(record, token, working ? (facts?.filename ?? null) : null);
  const material = working && fileMaterial && facts?.filename ? fileMaterial : null;
  const manualStart = manualStartAllowed(viewContext(view, record, overview, wantsOverview));
  const jobs = useRecentJobs(record, token, resting && settled && manualStart);
  const { lastJob, files } = lastJobAndFiles(jobs);
  const consoleLines = useConsoleTail(record, token, state === 'error');
  const presets = useMaterialPresets(token, resting && settled);
  const latestToken = useRef(token);
  latestToken.current = token;
  const tokens = useMemo(() => (record ? printerTokens(record, () => latestToken.current) : { getAuthToken: () => null, getPairedToken: () => null }), [record]);
  const frameKey = record && settled && state !== 'muted' ? printerKey(record) : null;
  const frames = useCameraFrames(record ? [record] : [], frameKey ? [frameKey] : [], tokens);
  const frame = frameKey ? (frames[frameKey] ?? null) : null;
  const hasCamera = frame?.state === 'ready';
  const tiles = dockTiles({
    state,
    isFirstLayer: first,
    hasOrder: !!order,
    hasMaterial: slots.length > 0 || !!material,
    hasLastJob: manualStart && !!lastJob,
    hasFiles: manualStart && files.length > 0,
    hasMesh: !!facts?.meshCells,
    recentlyCommanded,
    hasCamera,
  });
  const look = DOCK_PALETTE[state];
  const actionSet = useActionSet({ view, record, overview, wantsOverview, isWanted: true, keepsPlaces: false, isFault: !!facts?.isFault });
  const allItems = actionSet.items;
  const items = allItems.filter((i) => !i.children && i.id !== 'open');
  const more = allItems.find((i) => i.id === 'more')?.children ?? [];
  const scope = `${view.id}|${state}`;

  // Presses within 400 ms of opening or 700 ms of a change of tiles or actions are ignored.
  // The dock tells when presses count again (`data-guarded-until`, on the
  // page's clock), so that a driven window need not guess.
  const guard = useRef(new ClickGuard());
  const dock = useRef<HTMLElement>(null);
  const [guarding, setGuarding] = useState(0);
  const layoutKey = `${tiles.join(',')}|${items.map((i) => i.id).join(',')}`;
  const showGuard = () => dock.current?.setAttribute('data-guarded-until', String(guard.current.until));
  useEffect(() => {
    guard.current.opened(performance.now());
    showGuard();
  }, [view.id]);
  const seenLayout = useRef(layoutKey);
  useEffect(() => {
    if (seenLayout.current === layoutKey) return;
    seenLayout.current = layoutKey;
    guard.current.changed(performance.now());
    showGuard();
    setGuarding((n) => n + 1);
  }, [layoutKey]);
  const holdPresses = (event: ReactMouseEvent) => {
    if (guard.current.allows(performance.now())) return;
    if (!(event.target instanceof Element) || !event.target.closest('button, input, a')) return;
    event.preventDefault();
    event.stopPropagation();
  };

  const isArmed = (id: string) => armed.current.armedId(performance.now(), scope) === id;
  const pressArmed = (id: string, danger: boolean) => {
    const runs = armed.current.press(id, danger, performance.now(), scope);
    redraw((n) => n + 1);
    return runs;
  };
  useEffect(() => {
    // Re-draws when an armed press runs out.
    const timer = setInterval(() => redraw((n) => n + 1), 500);
    return () => clearInterval(timer);
  }, []);

  const lightOn = lightPress && Date.now() - lightPress.at < LIGHT_MEMORY_MS ? lightPress.on : !!facts?.isLightOn;
  const toggleLight = () => {
    if (!facts?.lightTarget) return;
    setLightPress({ on: !lightOn, at: Date.now() });
    void send({ kind: 'light', light: facts.lightTarget, isOn: !lightOn }, view);
  };
  const isHub = record?.source === 'cloud';
  const openTab = (tab: string) => record && navigate(printerRoute(record, tab));
  const filename = view.live.filename ?? facts?.filename ?? null;
  const title =
    filename === null
      ? '—'
      : isLibraryGcodeName(filename) && lease
        ? (queueJobTitle({ name: lease.order_name, seq: lease.seq, quantity: lease.order_quantity }, t) ?? fileTitle(filename))
        : fileTitle(filename);
  const eta = etaSeconds(view.live.progress, view.live.printDuration);
  const finishAt = eta === null ? null : new Date(Date.now() + eta * 1000).toLocaleTimeString(i18n.language, { hour: '2-digit', minute: '2-digit' });
  const layerText = facts?.layer
    ? facts.layer.total
      ? t('workshop.dock.layerOfTotal', { current: facts.layer.current, total: facts.layer.total })
      : t('workshop.dock.layerOnly', { current: facts.layer.current })
    : t('workshop.dock.layerUnknown');

  const cameraText = (kind: TileKind) => {
    const remaining = (
      <span className="text-xs text-white/70" data-testid="dock-eta">
        {eta === null ? '—' : `${fleetEtaLabel(eta, t)} · ${t('workshop.dock.finishAt', { time: finishAt })}`}
      </span>
    );
    if (kind === 'cameraPart')
      return (
        <span className="truncate text-sm" data-testid="dock-part">
          {order ? `${t('workshop.dock.partOf', { seq: order.seq, total: order.quantity })} · ${order.name}` : title}
        </span>
      );
    return (
      <>
        {kind === 'camera' && <span className="text-[42px] leading-none tabular-nums" data-testid="dock-progress">{`${Math.round(view.progress * 100)}%`}</span>}
        <span className="truncate text-sm" data-testid="dock-title">
          {title}
        </span>
        {remaining}
      </>
    );
  };

  const tile = (kind: TileKind, index: number) => {
    if (CAMERA_TILES.has(kind))
      return (
        <Tile key={kind} testId={kind} index={index} className="!p-0 overflow-hidden">
          <CameraTile
            kind={kind}
            host={record ? (printerTarget(record)?.host ?? null) : null}
            frame={frame}
            progress={working ? view.progress : null}
            layerText={layerText}
            light={facts?.lightTarget ? { on: lightOn, toggle: toggleLight } : null}
            recentlyCommanded={recentlyCommanded}
            onOpenCamera={() => openTab('webcam')}
          >
            {cameraText(kind)}
          </CameraTile>
        </Tile>
      );
    switch (kind) {
      case 'heat':
        return (
          <Tile key={kind} testId="heat" index={index}>
            <HeatTile facts={facts} resting={resting} presets={presets} send={(command) => void send(command, view)} />
          </Tile>
        );
      case 'motion':
        return (
          <Tile key={kind} testId="motion" index={index}>
            <MotionTile
              known={settled}
              rows={[
                { key: 'speed', min: 10, max: 200, value: facts?.speed },
                { key: 'flow', min: 50, max: 150, value: facts?.flow },
                { key: 'fan', min: 0, max: 100, value: facts?.fan },
              ]}
              onSend={(key, percent) => void send({ kind: key, percent }, view)}
            />
          </Tile>
        );
      case 'z':
      case 'zFirst':
        return (
          <Tile key={kind} testId={kind} index={index} className={kind === 'zFirst' ? 'border-accent-purple/40 bg-accent-purple/[0.08]' : ''}>
            <ZTile offset={facts?.zOffset} prominent={kind === 'zFirst'} onStep={(deltaMm) => send({ kind: 'z', deltaMm }, view)} />
          </Tile>
        );
      case 'material':
        return (
          <Tile key={kind} testId="material" index={index}>
            <MaterialTile slots={slots} material={material} onSpool={(spoolCode) => navigate(productionUrl({ tab: 'inventory', spoolCode }))} />
          </Tile>
        );
      case 'order':
        return order ? (
          <Tile key={kind} testId="order" index={index}>
            <OrderTile order={order} />
          </Tile>
        ) : null;
      case 'last':
        return lastJob ? (
          <Tile key={kind} testId="last" index={index}>
            <LastJobTile job={lastJob} record={record} token={token} enabled={settled} />
          </Tile>
        ) : null;
      case 'files':
        return (
          <Tile key={kind} testId="files" index={index}>
            <FilesTile
              files={files}
              record={record}
              token={token}
              enabled={settled}
              canStart={!!startFile && !busy}
              armedFile={files.find((f) => isArmed(`file:${f.filename}`))?.filename ?? null}
              onPress={(file) => pressArmed(`file:${file}`, true) && startFile?.(file, view)}
              onAll={() => openTab('files')}
            />
          </Tile>
        );
      case 'prep':
        return (
          <Tile key={kind} testId="prep" index={index}>
            <PrepTile
              buttons={[
                { id: 'home', label: 'workshop.dock.home', confirm: 'workshop.dock.homeConfirm', command: { kind: 'home' } as DockCommand },
                ...(facts?.leveling
                  ? [{ id: 'level', label: 'workshop.dock.level', confirm: 'workshop.dock.levelConfirm', command: { kind: 'level', macro: facts.leveling } as DockCommand }]
                  : []),
              ].map((b) => ({
                id: b.id,
                armed: isArmed(b.id),
                label: t(isArmed(b.id) ? b.confirm : b.label),
                onPress: () => pressArmed(b.id, true) && void send(b.command, view),
              }))}
            />
            <button className="mt-2 text-xs text-accent-purple hover:underline" onClick={() => openTab('bedmesh')} data-testid="dock-mesh-link">
              {t('workshop.dock.mesh')}
            </button>
          </Tile>
        );
      case 'mesh':
        return facts?.meshCells && facts.meshRange !== undefined ? (
          <Tile key={kind} testId="mesh" index={index}>
            <MeshTile cells={facts.meshCells} range={facts.meshRange} />
          </Tile>
        ) : null;
      case 'fault':
        return (
          <Tile key={kind} testId="fault" index={index} className="border-accent-rose/30">
            <FaultTile
              message={facts?.message ?? null}
              percent={filename ? Math.round(view.progress * 100) : null}
              layer={facts?.layer?.current ?? null}
              title={filename ? title : null}
            />
          </Tile>
        );
      case 'console':
        return (
          <Tile key={kind} testId="console" index={index}>
            <ConsoleTile lines={consoleLines} />
          </Tile>
        );
      case 'chain':
        return (
          <Tile key={kind} testId="chain" index={index}>
            <ChainTile
              isHub={isHub}
              vpnDown={isHub && !vpnConnected}
              reasonKey={view.reasonKey}
              seen={seen ? fleetEtaLabel(Math.max(60, (Date.now() - seen.at) / 1000), t) : null}
              lastKnown={seen?.file ? { file: fileTitle(seen.file), percent: seen.progress === null ? null : Math.round(seen.progress * 100) } : null}
            />
          </Tile>
        );
      default:
        return null;
    }
  };

  const primary = ['pause', 'resume', 'good', 'fix', 'restartFile', 'repeat', 'newPrint'].find((id) => items.some((i) => i.id === id));
  const row = [...items.filter((i) => i.id !== 'repeat' && i.id !== 'zOffset'), ...items.filter((i) => i.id === 'repeat')];
  const pressItem = (item: ActionItem) => {
    const runs = pressArmed(item.id, !!item.danger);
    if (runs) run(item.id, view);
    return runs;
  };
  const actionButton = (item: ActionItem) => {
    const lit = item.id === primary;
    const armedNow = isArmed(item.id);
    return (
      <button
        key={item.id}
        disabled={item.isHeld || (busy && !['cancel', 'recancel'].includes(item.id))}
        data-testid={`dock-action-${item.id}`}
        className={`relative overflow-hidden whitespace-nowrap rounded-xl px-3 py-2 text-xs disabled:opacity-40 ${ACTION_LOOK[armedNow ? 'armed' : item.danger ? 'danger' : lit ? 'lit' : 'plain']}`}
        style={{ flex: `${lit ? 1.25 : 1} 1 auto`, ...(lit && !armedNow ? { background: look.fill } : {}) }}
        onClick={() => pressItem(item)}
      >
        {item.label ?? t(armedNow ? item.confirmKey! : item.labelKey)}
        {armedNow && <span className="workshop-arm-drain absolute bottom-0 left-0 h-[2px] w-full origin-left bg-white/80" />}
      </button>
    );
  };

  return (
    <aside
      ref={dock}
      aria-label={t('workshop.dock.label')}
      data-testid={closing ? 'printer-dock-closing' : 'printer-dock'}
      data-printer={view.id}
      data-state={state}
      data-settled={settled}
      data-workshop-scroll
      onClickCapture={holdPresses}
      aria-hidden={closing || undefined}
      {...(closing ? { inert: '' } : {})}
      className={
        `workshop-dock ${closing ? 'workshop-dock-closing' : 'pointer-events-auto'} absolute bottom-5 right-5 top-[86px] flex ` +
        `w-[min(372px,calc(100%-32px))] flex-col gap-3 overflow-y-auto overflow-x-hidden rounded-3xl border border-white/10 ` +
        `bg-workshop-panel p-4 shadow-2xl ${state === 'error' && !closing ? 'workshop-dock-fault' : ''}`
      }
      style={{ ['--state-line' as string]: look.fill }}
    >
      <header className="flex items-start justify-between gap-2">
        <div className="flex min-w-0 flex-col gap-1.5">
          <h2 className="truncate font-display text-[21px]" data-testid="dock-name">
            {view.name}
          </h2>
          <span className="flex flex-wrap items-center gap-1.5 text-xs">
            <span className="flex items-center gap-1.5 rounded-full px-2 py-0.5" style={{ color: look.fill, background: look.soft }} data-testid="dock-state">
              <span className="h-2 w-2 rounded-full" style={{ background: look.fill }} />
              {t(stateWordKey({ state: facts?.isFault ? 'error' : view.state, reasonKey: facts?.isFault ? null : view.reasonKey }))}
            </span>
            {first && (
              <span className="rounded-full bg-accent-purple/20 px-2 py-0.5 text-accent-purple-pale" data-testid="dock-first-layer">
                {t('workshop.dock.firstLayer')}
              </span>
            )}
            {lease && working && <span className="rounded-full bg-white/10 px-2 py-0.5">{t('workshop.dock.fromQueue')}</span>}
          </span>
        </div>
        <div className="flex shrink-0 items-center gap-1.5">
          {record && more.length > 0 && <MoreMenu items={more} isArmed={isArmed} onPress={pressItem} />}
          <button className="rounded-xl bg-white/10 px-3 py-1.5 text-xs" onClick={() => run('open', view)} data-testid="dock-open">
            {t('workshop.dock.open')}
          </button>
        </div>
      </header>
      {tiles.map(tile)}
      {record && row.length > 0 && (
        <footer
          className="sticky bottom-0 z-20 mt-auto flex flex-wrap gap-2 bg-workshop-panel pt-2 shadow-[0_16px_0_var(--color-workshop-panel),0_-10px_14px_var(--color-workshop-panel)]"
          data-testid="dock-actions"
        >
          {actionSet.restartFile && (
            <div className="w-full rounded-xl bg-accent-amber/10 px-3 py-2 text-xs text-amber-100" data-testid="dock-restart-offer">
              {t('workshop.actions.restartOffer')}
              <span className="block text-muted-foreground">{t('workshop.actions.restartOfferFile', { file: fileTitle(actionSet.restartFile) })}</span>
            </div>
          )}
          <CommandStrip printerId={view.id} />
          {guarding > 0 && <span key={guarding} className="workshop-guard-line absolute left-0 top-0 h-px w-full origin-left" style={{ background: look.fill }} />}
          {row.map(actionButton)}
        </footer>
      )}
    </aside>
  );
}
