// The Fleet tab: key figures, what to do now, the printer tiles by state,
// each queue's orders, drag-and-drop onto queues, and the fleet dialogs.
import { DndContext, DragOverlay, KeyboardSensor, PointerSensor, useDraggable, useDroppable, useSensor, useSensors, type DragEndEvent, type DragStartEvent } from '@dnd-kit/core';
import { ChevronDown, ChevronRight, GripVertical, MoreVertical, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { usePrinterContext, type PrinterRecord } from '../services/printers';
import { Button, Checkbox, cn, printerAccent, useConfirm, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../kit';
import { partUrl } from '../services/production/routes';
import { bedTarget, type BedTarget } from '../services/production/bedDraft';
import { BedDialog } from './BedDialog';
import { STALE_FRAME_MS, type FrameState } from '../services/production/cameras';
import {
  doNowItems,
  doNowKey,
  dueRisk,
  fleetKpis,
  freshness,
  isAttemptLimit,
  queueSummaries,
  sumCounts,
  type DoNowItem,
  type OverviewTile,
  type OverviewView,
  type QueueSummary,
} from '../services/production/fleetFigures';
import { buildFleet, findByDeviceId, FLEET_GROUPS, fleetLiveFor, fleetSeed, nameByDeviceId, printerKey, type FleetGroup } from '../services/printers/fleetModel';
import { PrinterModelModal } from '../fleet/dashboard/dialogs';
import { BedMiniatureView } from '../gcode/miniature/BedMiniatureView';
import type { MiniatureState } from '../services/printers/miniatures';
import { useBedMiniatures } from '../gcode/miniature/useBedMiniatures';
import { useLivePrinterStatus } from '../services/printers/useLivePrinterStatus';
import { useVPN } from '../services/vpn/VPNProvider';
import { printerRoute } from '../services/printers/routes';
import { useAttempts, useFleetOverview, useTicker } from '../services/production/hooks';
import { countSegments, FLEET_COLOURS, NoticeView, PriorityStepper, ProgressBar, SegmentedBar, Skeleton } from './parts';
import type { BlockedTask, Order, Overview } from '../services/production/productionApi';
import { frameKeys, participationOffReason, tileAction, tilePartTask, tileProgressText, tileStatusText } from '../services/production/tileText';
import { useCameraFrames } from './useCameraFrames';
import { useFocusKeeper } from './focusKeeper';
import { useTileFocus } from './tileFocus';
import { useFleetActions, type FleetActions } from './useFleetActions';

const ORDERS_SHOWN = 5;

export interface FleetTabProps {
  token: string;
  refresh: number;
  onQueuesChanged: () => void;
  onOverviewUnavailable: (unavailable: boolean) => void;
  onPrint: () => void;
}

type BedDialogState = { targets: BedTarget[]; mode: 'bed' | 'material' } | null;

export function FleetTab({ token, refresh, onQueuesChanged, onOverviewUnavailable, onPrint }: FleetTabProps) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const context = usePrinterContext();
  const printers = context.printers;
  const overviewState = useFleetOverview(token);
  const { overview } = overviewState;
  const tokens = useMemo(() => ({ getAuthToken: () => token, getPairedToken: () => null }), [token]);
  const vpnConnected = useVPN().nativeVpnConnected;
  const probe = useLivePrinterStatus(printers, vpnConnected);
  const attempts = useAttempts(token);
  const now = useTicker(5_000);
  const [filter, setFilter] = useState<FleetGroup | 'outside' | null>(null);
  const [bed, setBed] = useState<BedDialogState>(null);
  const [cancelling, setCancelling] = useState<Order | null>(null);
  const [model, setModel] = useState<{ deviceId: number; modelKey: string | null } | null>(null);
  const lastOnline = useRef<Record<string, number>>({});

  const changed = () => {
    void probe.refresh();
    onQueuesChanged();
    void overviewState.reload();
  };
  const actions = useFleetActions({ token, printers, onChanged: changed });

  const unavailable = overviewState.status === 'unavailable' || (overviewState.status !== 'loading' && overviewState.status !== 'forbidden' && !overview);
  useEffect(() => onOverviewUnavailable(overviewState.status === 'unavailable'), [overviewState.status, onOverviewUnavailable]);

  // A raised refresh signal re-reads the overview; the first value does not.
  const firstRefresh = useRef(refresh);
  const reloadOverview = useRef(overviewState.reload);
  reloadOverview.current = overviewState.reload;
  useEffect(() => {
    if (refresh !== firstRefresh.current) void reloadOverview.current();
  }, [refresh]);

  for (const [key, state] of probe.results) {
    if (state.status !== 'offline' && state.lastCheck !== undefined) lastOnline.current[key] = state.lastCheck;
  }

  const live = useMemo(
    () => new Map(printers.map((printer) => [printerKey(printer), fleetLiveFor(printer, probe.results.get(printerKey(printer)), vpnConnected)])),
    [printers, probe.results, vpnConnected],
  );
  const view = useMemo(() => buildFleet(printers.map(fleetSeed), live, overview), [printers, live, overview]);
  const miniatures = useBedMiniatures(printers, live);
  const frames = useCameraFrames(printers, frameKeys(view.tiles), tokens);
  const tileGroups = useMemo(() => new Map(view.tiles.map((tile) => [tile.key, tile.group])), [view]);
  const remember = useTileFocus(tileGroups, bed !== null || model !== null || cancelling !== null);

  if (overviewState.status === 'loading') return <Skeleton lines={4} />;
  if (overviewState.status === 'forbidden') return <p data-testid="fleet-no-company">{t('production.noCompany')}</p>;
  if (unavailable || !overview) {
    return (
      <div className="flex flex-col items-start gap-3" data-testid="fleet-unavailable">
        <p>{t('production.fleet.unavailable')}</p>
        <Button size="sm" variant="tint-purple" onClick={() => void overviewState.reload()}>
          {t('production.retry')}
        </Button>
      </div>
    );
  }

  const productionActions = overview.devices !== null;
  const kpis = fleetKpis(view, overview, attempts.attempts, now);
  const items = doNowItems(view, overview);
  const fresh = overviewState.lastSuccessAt === null ? null : freshness(overviewState.lastSuccessAt, now);

  const openPrinter = (key: string, tab: string | null = null) => {
    const printer = printers.find((p) => printerKey(p) === key);
    if (printer) navigate(printerRoute(printer, tab));
  };
  const clearBeds = (deviceIds: number[]) => {
    const targets = deviceIds.flatMap((id) => {
      const device = overview.devices?.find((d) => d.device_id === id);
      return device ? [bedTarget(device, nameByDeviceId(printers, id))] : [];
    });
    if (targets.length > 0) setBed({ targets, mode: 'bed' });
  };
  const nameMaterial = (deviceId: number) => {
    const device = overview.devices?.find((d) => d.device_id === deviceId);
    if (!device) return;
    const material = device.bed_state === 'clear';
    setBed({ targets: [bedTarget(device, nameByDeviceId(printers, deviceId), material)], mode: material ? 'material' : 'bed' });
  };
  const openModel = (deviceId: number) => {
    const device = overview.devices?.find((d) => d.device_id === deviceId);
    const printer = findByDeviceId(printers, deviceId);
    setModel({ deviceId, modelKey: device?.printer_model_key || (printer ? fleetSeed(printer).modelKey : null) });
  };

  return (
    <div className="flex flex-col gap-4" data-testid="fleet-tab">
      <div className="flex items-center justify-between gap-3">
        <Button size="sm" onClick={onPrint} data-testid="fleet-print">
          {t('production.print.open')}
        </Button>
        {fresh && (
          <span className="text-[12px] text-muted-foreground" data-testid="fleet-freshness">
            {overviewState.lastFailed ? (
              <span className="text-accent-amber">
                {t('production.fleet.fresh.stale', { time: new Date(overviewState.lastSuccessAt!).toLocaleTimeString(i18n.language, { hour: '2-digit', minute: '2-digit' }) })}{' '}
                <button type="button" className="underline" onClick={() => void overviewState.reload()}>
                  {t('production.retry')}
                </button>
              </span>
            ) : (
              t(fresh.key, fresh.values)
            )}
          </span>
        )}
      </div>
      <NoticeView notice={actions.notice} testId="fleet-notice" />
      <Kpis kpis={kpis} filter={filter} setFilter={setFilter} />
      {items.length > 0 && (
        <DoNow
          items={items}
          view={view}
          now={now}
          busy={actions.busy}
          lastOnline={lastOnline.current}
          onOpen={openPrinter}
          onClear={clearBeds}
          onName={nameMaterial}
          onRetry={(taskId) => void actions.retryTask(taskId)}
          onPart={(taskId) => navigate(partUrl(taskId))}
          forbidden={actions.forbidden}
        />
      )}
      <Board
        view={view}
        overview={overview}
        printers={printers}
        filter={filter}
        actions={actions}
        productionActions={productionActions}
        frames={frames}
        miniatures={miniatures}
        now={now}
        lastOnline={lastOnline.current}
        printersError={false}
        onOpen={openPrinter}
        onClear={(id) => clearBeds([id])}
        onName={nameMaterial}
        onSetModel={openModel}
        onConnect={() => context.setShowPrinterRegistration(true)}
        onCancel={setCancelling}
        onPart={(taskId) => navigate(partUrl(taskId))}
        remember={remember}
      />
      {cancelling && (
        <CancelDialog order={cancelling} overview={overview} onClose={() => setCancelling(null)} onCancel={(stop) => void actions.cancelOrder(cancelling.order_id, stop)} />
      )}
      {bed && <BedDialog token={token} targets={bed.targets} mode={bed.mode} bedGate={overview.bed_gate === true} onCleared={changed} onClose={() => setBed(null)} />}
      {model && <PrinterModelModal isOpen token={token} deviceId={model.deviceId} currentModelKey={model.modelKey} onSaved={changed} onClose={() => setModel(null)} />}
    </div>
  );
}

function Kpis({ kpis, filter, setFilter }: { kpis: ReturnType<typeof fleetKpis>; filter: FleetGroup | 'outside' | null; setFilter: (f: FleetGroup | 'outside' | null) => void }) {
  const { t } = useTranslation();
  const toggle = (group: FleetGroup) => setFilter(filter === group ? null : group);
  const c = kpis.counts;
  const card = (active: boolean) =>
    cn('flex flex-col gap-1 rounded-[14px] border p-3 text-left', active ? 'border-accent-purple bg-accent-purple/10' : 'border-white/10 bg-white/[0.03]');
  return (
    <div className="grid grid-cols-2 gap-3 xl:grid-cols-4" data-testid="fleet-kpis">
      <button
        type="button"
        title={t('production.fleet.kpi.filterHint')}
        aria-pressed={filter === 'printing'}
        className={card(filter === 'printing')}
        onClick={() => toggle('printing')}
      >
        <span className="text-[12px] text-muted-foreground">{t('production.fleet.kpi.printing')}</span>
        <span className="text-2xl font-semibold">
          {c.printing} <span className="text-[13px] font-normal text-muted-foreground">{t('production.fleet.kpi.of', { total: kpis.total })}</span>
        </span>
        <SegmentedBar
          label={t('production.fleet.kpi.printing')}
          segments={[
            { value: c.printing, colour: FLEET_COLOURS.printing },
            { value: c.awaiting_removal, colour: FLEET_COLOURS.awaiting_removal },
            { value: c.idle, colour: FLEET_COLOURS.idle },
            { value: c.attention, colour: FLEET_COLOURS.attention },
            { value: c.offline, colour: FLEET_COLOURS.offline },
            { value: c.not_participating + c.not_in_cloud, colour: FLEET_COLOURS.outside },
          ]}
        />
      </button>
      <button
        type="button"
        title={t('production.fleet.kpi.filterHint')}
        aria-pressed={filter === 'awaiting_removal'}
        className={card(filter === 'awaiting_removal')}
        onClick={() => toggle('awaiting_removal')}
      >
        <span className="text-[12px] text-muted-foreground">{t('production.fleet.kpi.awaiting')}</span>
        <span className="text-2xl font-semibold">{c.awaiting_removal}</span>
        <span className={cn('text-[12px]', c.awaiting_removal > 0 ? 'text-accent-amber' : 'text-muted-foreground')}>
          {t(c.awaiting_removal > 0 ? 'production.fleet.kpi.bedOccupied' : 'production.fleet.kpi.bedsClear')}
        </span>
      </button>
      <button
        type="button"
        title={t('production.fleet.kpi.filterHint')}
        aria-pressed={filter === 'attention'}
        className={card(filter === 'attention')}
        onClick={() => toggle('attention')}
      >
        <span className="text-[12px] text-muted-foreground">{t('production.fleet.kpi.attention')}</span>
        <span className="text-2xl font-semibold">{kpis.attention}</span>
        <span className={cn('text-[12px]', kpis.attention > 0 ? 'text-accent-rose' : 'text-muted-foreground')}>{t('production.fleet.kpi.attentionHint')}</span>
      </button>
      <div className={card(false)} data-testid="kpi-output">
        <span className="text-[12px] text-muted-foreground">{t('production.fleet.kpi.output')}</span>
        {kpis.output ? (
          <span className="text-2xl font-semibold">
            {kpis.output.good} <span className="text-[13px] font-normal text-muted-foreground">{t('production.fleet.kpi.outputGood', { scrap: kpis.output.scrap })}</span>
          </span>
        ) : (
          <span className="text-muted-foreground">{t('production.fleet.kpi.noData')}</span>
        )}
      </div>
    </div>
  );
}

function DoNow(props: {
  items: DoNowItem[];
  view: OverviewView;
  now: number;
  busy: boolean;
  lastOnline: Record<string, number>;
  forbidden: ReadonlySet<number>;
  onOpen: (key: string) => void;
  onClear: (ids: number[]) => void;
  onName: (id: number) => void;
  onRetry: (taskId: string) => void;
  onPart: (taskId: string) => void;
}) {
  const { t } = useTranslation();
  const { items } = props;
  const grid = useRef<HTMLDivElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const keys = useMemo(() => items.map(doNowKey), [items]);
  const keepFocus = useFocusKeeper(grid, keys, heading);
  const awaiting = items.flatMap((item) => (item.kind === 'awaiting' && item.tile.deviceId !== null ? [item.tile.deviceId] : []));
  const status = (tile: OverviewTile) => tileStatusText(tile, t, props.lastOnline[tile.key] ?? null, props.now, props.forbidden);
  const card = (tone: 'rose' | 'amber', key: string, title: ReactNode, line: ReactNode, buttons: ReactNode) => (
    <div
      key={key}
      data-focus-key={key}
      className={cn('flex flex-col gap-2 rounded-[14px] border p-3', tone === 'rose' ? 'border-accent-rose/40 bg-accent-rose/5' : 'border-accent-amber/40 bg-accent-amber/5')}
      data-testid="do-now-item"
    >
      <div className="font-semibold">{title}</div>
      <div className="text-[13px] text-muted-foreground">{line}</div>
      <div className="flex flex-wrap gap-2">{buttons}</div>
    </div>
  );
  return (
    <section className="flex flex-col gap-2" data-testid="do-now">
      <div className="flex items-center justify-between">
        <h2 ref={heading} className="text-[16px] font-semibold" tabIndex={-1}>
          {t('production.fleet.doNow.title', { count: items.length })}
        </h2>
        {awaiting.length > 1 && (
          <Button size="xs" variant="tint-amber" disabled={props.busy} onClick={() => props.onClear(awaiting)}>
            {t('production.fleet.doNow.removeAll', { n: awaiting.length })}
          </Button>
        )}
      </div>
      <div ref={grid} onFocus={keepFocus} className="grid gap-2" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(220px, 1fr))' }}>
        {items.map((item) => {
          const key = doNowKey(item);
          if (item.kind === 'blocked') {
            return card(
              'rose',
              key,
              t('production.fleet.doNow.blocked', { order: item.task.order_name, seq: item.task.seq }),
              isAttemptLimit(item.task.blocked_reason) ? t('production.fleet.doNow.attemptsUsedUp') : item.task.blocked_reason,
              <>
                <Button size="xs" variant="tint-rose" disabled={props.busy} onClick={() => props.onRetry(item.task.task_id)}>
                  {t('production.fleet.doNow.retry')}
                </Button>
                <Button size="xs" variant="ghost" onClick={() => props.onPart(item.task.task_id)}>
                  {t('production.fleet.doNow.part')}
                </Button>
              </>,
            );
          }
          const tile = item.tile;
          const open = (
            <Button size="xs" variant="ghost" onClick={() => props.onOpen(tile.key)}>
              {t('production.fleet.doNow.openPrinter')}
            </Button>
          );
          if (item.kind === 'error') return card('rose', key, tile.name, t('production.fleet.doNow.klipperError'), open);
          if (item.kind === 'paused') return card('amber', key, tile.name, `${t('production.fleet.doNow.paused')} · ${status(tile)}`, open);
          if (item.kind === 'material')
            return card(
              'amber',
              key,
              tile.name,
              status(tile),
              <Button size="xs" variant="tint-amber" disabled={props.busy} onClick={() => tile.deviceId !== null && props.onName(tile.deviceId)}>
                {t('production.fleet.doNow.nameMaterial')}
              </Button>,
            );
          const part = tilePartTask(tile);
          return card(
            'amber',
            key,
            tile.name,
            status(tile),
            <>
              {tile.deviceId !== null && (
                <Button size="xs" variant="tint-amber" disabled={props.busy} onClick={() => props.onClear([tile.deviceId!])}>
                  {t('production.fleet.doNow.removePart')}
                </Button>
              )}
              {part && (
                <Button size="xs" variant="ghost" onClick={() => props.onPart(part)}>
                  {t('production.fleet.doNow.part')}
                </Button>
              )}
            </>,
          );
        })}
      </div>
    </section>
  );
}

interface BoardProps {
  view: OverviewView;
  overview: Overview;
  printers: PrinterRecord[];
  filter: FleetGroup | 'outside' | null;
  actions: FleetActions;
  productionActions: boolean;
  frames: Record<string, FrameState>;
  miniatures: ReadonlyMap<string, MiniatureState>;
  now: number;
  lastOnline: Record<string, number>;
  printersError: boolean;
  onOpen: (key: string, tab?: string) => void;
  onClear: (deviceId: number) => void;
  onName: (deviceId: number) => void;
  onSetModel: (deviceId: number) => void;
  onConnect: () => void;
  onCancel: (order: Order) => void;
  onPart: (taskId: string) => void;
  remember: (tileKey: string, control: Element | null) => void;
}

function Board(props: BoardProps) {
  const { t } = useTranslation();
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }), useSensor(KeyboardSensor));
  const [dragging, setDragging] = useState<OverviewTile | null>(null);
  const summaries = queueSummaries(props.overview, t('production.fleet.queue.fleetName'));
  const start = (event: DragStartEvent) => setDragging(props.view.tiles.find((tile) => tile.key === event.active.id) ?? null);
  const end = (event: DragEndEvent) => {
    setDragging(null);
    const tile = props.view.tiles.find((x) => x.key === event.active.id);
    const queueId = event.over?.id;
    if (!tile || tile.deviceId === null || typeof queueId !== 'string') return;
    const queue = props.overview.queues.find((q) => q.queue_id === queueId);
    if (!queue || (queue.device_ids ?? []).includes(tile.deviceId)) return;
    void props.actions.setMembership(queueId, tile.deviceId, true);
  };
  return (
    <DndContext sensors={sensors} onDragStart={start} onDragEnd={end} onDragCancel={() => setDragging(null)}>
      <div className="grid gap-4 lg:grid-cols-[minmax(0,2fr)_minmax(280px,1fr)]">
        <Tiles {...props} draggable={props.overview.queues.length > 0} />
        <section className="flex flex-col gap-3" data-testid="order-summaries">
          <h2 className="text-[16px] font-semibold">{t('production.fleet.queue.title')}</h2>
          {summaries.length === 0 && <p className="text-muted-foreground">{t('production.fleet.queue.empty')}</p>}
          {summaries.map((summary) => (
            <QueueCard key={summary.queue.queue_id} summary={summary} {...props} dragging={dragging !== null} />
          ))}
        </section>
      </div>
      <DragOverlay>{dragging && <div className="rounded-[10px] bg-primary px-3 py-1.5 text-white shadow-lg">{dragging.name}</div>}</DragOverlay>
    </DndContext>
  );
}

/** A tile's badge: what its print came from, unless the print is paused. */
const PAUSED_BADGE = ['production.fleet.tile.paused', 'bg-accent-amber/15 text-accent-amber'] as const;
const SOURCE_BADGES: Record<string, readonly [string, string]> = {
  queue: ['production.fleet.tile.fromQueue', 'bg-accent-purple/15 text-accent-purple'],
  manual: ['production.fleet.tile.manual', 'bg-accent-blue/15 text-accent-blue'],
  preparing: ['production.fleet.tile.preparingBadge', 'bg-accent-amber/15 text-accent-amber'],
};

const GROUP_DOT: Record<FleetGroup, string> = {
  printing: FLEET_COLOURS.printing,
  awaiting_removal: FLEET_COLOURS.awaiting_removal,
  idle: FLEET_COLOURS.idle,
  attention: FLEET_COLOURS.attention,
  offline: FLEET_COLOURS.offline,
  not_participating: FLEET_COLOURS.outside,
  not_in_cloud: FLEET_COLOURS.outside,
};

function Tiles(props: BoardProps & { draggable: boolean }) {
  const { t } = useTranslation();
  const { view, filter } = props;
  const [open, setOpen] = useState<Partial<Record<FleetGroup, boolean>>>({});
  if (view.tiles.length === 0) {
    return (
      <p className="text-muted-foreground" data-testid="fleet-no-printers">
        {t(props.printersError ? 'production.fleet.listFailed' : 'production.fleet.empty')}
      </p>
    );
  }
  const groups = FLEET_GROUPS.filter(
    (g) => view.byGroup[g].length > 0 && (filter === null || filter === g || (filter === 'outside' && (g === 'not_participating' || g === 'not_in_cloud'))),
  );
  return (
    <section className="flex flex-col gap-4" data-testid="fleet-tiles">
      {groups.map((group) => {
        const collapsible = group === 'not_participating' || group === 'not_in_cloud';
        const shown = !collapsible || filter === group || open[group] === true;
        const heading = (
          <span className="inline-flex items-center gap-2">
            <span className="h-2.5 w-2.5 rounded-full" style={{ background: GROUP_DOT[group] }} />
            {t(`production.fleet.group.${group}`)} · {view.byGroup[group].length}
          </span>
        );
        return (
          <div key={group} className="flex flex-col gap-2" data-testid={`group-${group}`}>
            {collapsible ? (
              <button
                type="button"
                className="flex items-center gap-1 text-left text-[14px] font-semibold"
                aria-expanded={shown}
                onClick={() => setOpen((o) => ({ ...o, [group]: !shown }))}
                data-group-heading={group}
              >
                {shown ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
                {heading}
              </button>
            ) : (
              <h3 className="text-[14px] font-semibold" tabIndex={-1} data-group-heading={group}>
                {heading}
              </h3>
            )}
            {shown && (
              <div className="grid gap-3" style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(300px, 1fr))' }}>
                {view.byGroup[group].map((tile) => (
                  <Tile key={tile.key} tile={tile} {...props} />
                ))}
              </div>
            )}
          </div>
        );
      })}
    </section>
  );
}

function Tile({ tile, ...props }: BoardProps & { tile: OverviewTile; draggable: boolean }) {
  const { t } = useTranslation();
  const { actions } = props;
  const { confirm, dialog } = useConfirm();
  const printerIndex = props.printers.findIndex((p) => printerKey(p) === tile.key);
  const accent = printerAccent(Math.max(0, printerIndex));
  const canDrag = props.draggable && tile.deviceId !== null;
  const drag = useDraggable({ id: tile.key, disabled: !canDrag });
  const live = tile.live.status;
  const printing = live === 'printing' || live === 'paused';
  const status = tileStatusText(tile, t, props.lastOnline[tile.key] ?? null, props.now, actions.forbidden);
  const miniature = props.miniatures.get(tile.key);
  const stage = printing && typeof tile.live.progress === 'number' && miniature !== undefined && miniature.status !== 'none' ? miniature : null;
  const progress = tileProgressText(tile, t, stage !== null);
  const part = props.productionActions && live !== 'error' ? tilePartTask(tile) : null;
  const action = props.productionActions ? tileAction(tile, actions.forbidden) : null;
  const frame = props.frames[tile.key];
  const border =
    tile.group === 'attention' ? 'var(--color-accent-rose)' : tile.group === 'awaiting_removal' || tile.idleWhy === 'work_not_taken' ? 'var(--color-accent-amber)' : accent;
  const tone =
    tile.group === 'attention' ? 'text-accent-rose' : tile.group === 'awaiting_removal' || tile.idleWhy === 'work_not_taken' ? 'text-accent-amber' : 'text-muted-foreground';
  const showSlots = props.productionActions && tile.deviceId !== null && ['printing', 'awaiting_removal', 'idle', 'attention', 'not_participating'].includes(tile.group);
  const sourceBadge = live === 'paused' ? PAUSED_BADGE : (SOURCE_BADGES[tile.source ?? ''] ?? null);

  const stop = async () => {
    const lease = tile.lease;
    const message =
      tile.source === 'queue' && lease
        ? t('production.fleet.tile.stopQueue', { order: lease.order_name, n: lease.attempts_made + 1, limit: lease.attempt_limit })
        : t('production.fleet.tile.stopFile', { file: tile.live.filename ?? tile.name });
    if (await confirm({ title: t('production.fleet.tile.stopTitle', { name: tile.name }), message, confirmLabel: t('production.fleet.tile.stop'), danger: true })) {
      await actions.control(tile.key, 'cancel');
    }
  };
  const participation = async (on: boolean) => {
    if (tile.deviceId === null) return;
    const reason = on ? null : participationOffReason(tile);
    if (reason) {
      const asked = await confirm({
        title: t('production.fleet.menu.offTitle', { name: tile.name }),
        message: t(reason === 'printing' ? 'production.fleet.menu.offPrinting' : 'production.fleet.menu.offBed'),
        confirmLabel: t('production.fleet.menu.takeOut'),
        danger: false,
      });
      if (!asked) return;
    }
    await actions.setParticipation(tile.deviceId, on);
  };
  // Remembers the tile and the control before an action, for focus afterwards.
  const started = (run: () => unknown) => (event: { currentTarget: Element }) => {
    props.remember(tile.key, event.currentTarget);
    void run();
  };
  const fromMenu = (run: () => unknown) => () => {
    props.remember(tile.key, document.activeElement);
    void run();
  };
  const runAction = () => {
    if (action === 'connect') return props.onConnect();
    if (tile.deviceId === null) return;
    if (action === 'removePart') props.onClear(tile.deviceId);
    else if (action === 'nameMaterial') props.onName(tile.deviceId);
    else if (action === 'setModel') props.onSetModel(tile.deviceId);
    else if (action === 'enable') void actions.setParticipation(tile.deviceId, true);
  };

  return (
    <article
      ref={drag.setNodeRef}
      className="flex flex-col gap-2 rounded-[14px] border border-white/10 bg-white/[0.03] p-3"
      style={{ borderLeft: `3px solid ${border}`, opacity: drag.isDragging ? 0.5 : 1 }}
      data-testid="fleet-tile"
      data-printer={tile.name}
    >
      <header className="flex items-center gap-2">
        {canDrag && (
          <button
            type="button"
            aria-label={t('production.fleet.tile.dragHandle')}
            title={t('production.fleet.tile.dragHandle')}
            className="cursor-grab text-muted-foreground"
            {...drag.listeners}
            {...drag.attributes}
            data-testid="drag-handle"
          >
            <GripVertical size={16} />
          </button>
        )}
        <button type="button" className="min-w-0 flex-1 truncate text-left font-semibold hover:underline" onClick={() => props.onOpen(tile.key)} data-tile-name={tile.key}>
          {tile.name}
        </button>
        {sourceBadge && <span className={cn('rounded-full px-2 py-0.5 text-[11px]', sourceBadge[1])}>{t(sourceBadge[0])}</span>}
        <TileMenu label={t('production.fleet.menu.title')}>
          {(close) => (
            <>
              <MenuButton onSelect={close(() => props.onOpen(tile.key))}>{t('production.fleet.menu.open')}</MenuButton>
              {props.productionActions && tile.deviceId !== null && (
                <MenuButton
                  checked={tile.device?.participating === true}
                  disabled={actions.busy}
                  onSelect={close(fromMenu(() => participation(!(tile.device?.participating === true))))}
                  testId="menu-participation"
                >
                  {t('production.fleet.menu.participation')}
                </MenuButton>
              )}
              {props.overview.queues.length > 0 && (
                <>
                  <div className="px-2.5 pt-2 text-[12px] text-muted-foreground">{t('production.fleet.menu.queues')}</div>
                  {tile.deviceId === null ? (
                    <MenuButton disabled onSelect={() => undefined}>
                      {t('production.fleet.menu.localNoQueue')}
                    </MenuButton>
                  ) : (
                    props.overview.queues.map((queue) => (
                      <MenuButton
                        key={queue.queue_id}
                        checked={tile.queueIds.includes(queue.queue_id)}
                        disabled={actions.busy}
                        onSelect={close(fromMenu(() => actions.setMembership(queue.queue_id, tile.deviceId!, !tile.queueIds.includes(queue.queue_id))))}
                      >
                        {queue.name}
                      </MenuButton>
                    ))
                  )}
                </>
              )}
            </>
          )}
        </TileMenu>
      </header>
      {stage ? (
        <div className="relative aspect-video w-full overflow-hidden rounded-[10px] bg-white/[0.02]" data-testid="tile-stage">
          <BedMiniatureView state={stage} progress={tile.live.progress ?? 0} paused={live === 'paused'} active={false} fill={0.48} stand={{ ceiling: 0.18, ground: 0.78 }} />
          <span className={cn('absolute left-2 top-1 text-[20px] font-semibold tabular-nums', live === 'paused' && 'text-accent-amber')}>
            {Math.round((tile.live.progress ?? 0) * 100)}%
          </span>
          {frame && frame.state !== 'none' && (
            <div className="absolute bottom-1.5 right-1.5 w-[30%]">
              <Frame frame={frame} name={tile.name} now={props.now} compact onOpen={() => props.onOpen(tile.key, 'webcam')} />
            </div>
          )}
        </div>
      ) : (
        frame && frame.state !== 'none' && <Frame frame={frame} name={tile.name} now={props.now} onOpen={() => props.onOpen(tile.key, 'webcam')} />
      )}
      <p className={cn('text-[13px]', tone)} data-testid="tile-status">
        {part ? (
          <button type="button" className="text-left underline-offset-2 hover:underline" title={t('production.fleet.tile.openPart')} onClick={() => props.onPart(part)}>
            {status}
          </button>
        ) : (
          status
        )}
      </p>
      {showSlots && (
        <div className="flex flex-wrap gap-1 text-[12px]" data-testid="tile-slots">
          {tile.slots.length === 0 ? (
            <span className="text-muted-foreground">{t('production.fleet.tile.materialUnknown')}</span>
          ) : (
            tile.slots.map((slot) => (
              <span key={slot.slot} className="inline-flex items-center gap-1 rounded-full bg-white/5 px-2 py-0.5">
                <span className="h-2 w-2 rounded-full" style={{ background: slot.color ?? 'var(--color-unknown-material)' }} />
                {slot.materialType}
                {slot.declared && t('production.fleet.tile.operatorWord')}
              </span>
            ))
          )}
        </div>
      )}
      {!stage && progress && typeof tile.live.progress === 'number' && (
        <ProgressBar
          progress={tile.live.progress}
          colour={live === 'paused' ? 'var(--color-accent-amber)' : tile.source === 'manual' ? 'var(--color-accent-blue)' : 'var(--color-accent-purple)'}
        />
      )}
      {printing && (
        <div className="flex flex-wrap items-center gap-2">
          {progress && <span className="text-[12px] text-muted-foreground">{progress}</span>}
          <span className="ml-auto flex gap-1">
            {live === 'printing' ? (
              <Button size="xs" variant="tint-amber" disabled={actions.busy} onClick={started(() => actions.control(tile.key, 'pause'))} data-testid="tile-pause">
                {t('production.fleet.tile.pause')}
              </Button>
            ) : (
              <Button size="xs" variant="tint-emerald" disabled={actions.busy} onClick={started(() => actions.control(tile.key, 'resume'))} data-testid="tile-resume">
                {t('production.fleet.tile.resume')}
              </Button>
            )}
            <Button size="xs" variant="tint-rose" disabled={actions.busy} onClick={started(stop)} data-testid="tile-stop">
              {t('production.fleet.tile.stop')}
            </Button>
          </span>
        </div>
      )}
      {action && (
        <Button size="xs" variant="tint-purple" disabled={actions.busy} onClick={started(runAction)} data-testid="tile-action">
          {t(`production.fleet.actions.${action}`)}
        </Button>
      )}
      {dialog}
    </article>
  );
}

/** A tile's actions menu; an action runs after the menu has closed, with focus back on its button. */
function TileMenu({ label, children }: { label: string; children: (close: (action: () => void) => () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return undefined;
    const away = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        setOpen(false);
        button.current?.focus();
      }
    };
    document.addEventListener('pointerdown', away);
    document.addEventListener('keydown', escape);
    box.current?.querySelector<HTMLElement>('[role^=menuitem]:not([disabled])')?.focus();
    return () => {
      document.removeEventListener('pointerdown', away);
      document.removeEventListener('keydown', escape);
    };
  }, [open]);
  const close = (action: () => void) => () => {
    setOpen(false);
    button.current?.focus();
    action();
  };
  return (
    <div ref={box} className="relative">
      <Button ref={button} size="icon-xs" variant="ghost" aria-label={label} aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(!open)} data-testid="tile-menu">
        <MoreVertical size={14} />
      </Button>
      {open && (
        <div
          role="menu"
          aria-label={label}
          className="absolute right-0 top-8 z-[140] flex min-w-[220px] flex-col rounded-[12px] border border-white/10 bg-menu-surface p-1.5 shadow-xl"
        >
          {children(close)}
        </div>
      )}
    </div>
  );
}

function MenuButton({ checked, disabled, onSelect, testId, children }: { checked?: boolean; disabled?: boolean; onSelect: () => void; testId?: string; children: ReactNode }) {
  return (
    <button
      type="button"
      role={checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
      aria-checked={checked}
      disabled={disabled}
      className="flex items-center gap-2 rounded-[8px] px-2.5 py-2 text-left text-[14px] hover:bg-primary/10 disabled:opacity-50"
      onClick={onSelect}
      data-testid={testId}
    >
      {checked !== undefined && <span className="w-4">{checked ? '✓' : ''}</span>}
      {children}
    </button>
  );
}

function Frame({ frame, name, now, compact = false, onOpen }: { frame: FrameState; name: string; now: number; compact?: boolean; onOpen: () => void }) {
  const { t } = useTranslation();
  if (frame.state === 'pending' || !frame.src) return <div className="aspect-video w-full animate-pulse rounded-[10px] bg-white/5" />;
  const age = frame.takenAt === null ? 0 : now - frame.takenAt;
  const old = age >= STALE_FRAME_MS;
  const ageText = age < 60_000 ? t('production.fleet.tile.frameSeconds', { s: Math.round(age / 1000) }) : t('production.fleet.tile.frameMinutes', { m: Math.floor(age / 60_000) });
  const label = t('production.fleet.tile.openCamera', { name }) + (old ? ` — ${ageText}` : '');
  return (
    <button type="button" aria-label={label} className="relative overflow-hidden rounded-[10px]" onClick={onOpen}>
      <img src={frame.src} alt="" className={cn('aspect-video w-full object-cover', old && 'opacity-50')} />
      {old && !compact && <span className="absolute bottom-1 right-1 rounded bg-black/60 px-1 text-[11px]">{ageText}</span>}
    </button>
  );
}

function QueueCard({ summary, dragging, ...props }: BoardProps & { summary: QueueSummary; dragging: boolean }) {
  const { t, i18n } = useTranslation();
  const [expanded, setExpanded] = useState(false);
  const drop = useDroppable({ id: summary.queue.queue_id, disabled: summary.isFleet });
  const counts = summary.queue.counts ?? sumCounts(summary.orders);
  const idle = summary.queue.idle_reason;
  const orders = expanded ? summary.orders : summary.orders.slice(0, ORDERS_SHOWN);
  const dayMonth = (iso: string) => new Date(iso).toLocaleDateString(i18n.language, { day: 'numeric', month: 'short' });
  return (
    <div
      ref={drop.setNodeRef}
      className={cn('flex flex-col gap-2 rounded-[14px] border p-3', drop.isOver && dragging ? 'border-accent-purple bg-accent-purple/10' : 'border-white/10 bg-white/[0.03]')}
      data-testid="queue-card"
      data-queue={summary.queue.name}
    >
      <header className="flex items-center justify-between gap-2">
        <span className="font-semibold">{summary.queue.name}</span>
        {!summary.isFleet && (
          <PriorityStepper
            value={summary.queue.priority}
            busy={props.actions.busy}
            label={summary.queue.name}
            onWrite={(v) => props.actions.setQueuePriority(summary.queue.queue_id, v)}
          />
        )}
      </header>
      <span className="text-[12px] text-muted-foreground">
        {t(summary.isFleet ? 'production.fleet.queue.participating' : 'production.fleet.queue.printers', { n: summary.printers })}
      </span>
      <SegmentedBar segments={countSegments(counts)} label={summary.queue.name} />
      <span className="text-[12px] text-muted-foreground">{t('production.fleet.queue.counts', { ...counts })}</span>
      {!summary.isFleet && (idle === 'no_devices' || idle === 'no_material' || idle === 'attempt_limit_reached') && (
        <span className="text-[12px] text-accent-amber">
          {t('production.fleet.queue.idleWhy')}
          {t(`production.idle.${idle}`)}
        </span>
      )}
      {orders.map((order) => {
        const risk = dueRisk(order, summary.printers, props.now);
        return (
          <div key={order.order_id} className="flex flex-col gap-1 rounded-[10px] bg-white/[0.03] p-2" data-testid="summary-order" data-order={order.name}>
            <div className="flex items-center gap-2">
              <span className="min-w-0 flex-1 truncate text-[13px]">{order.name}</span>
              <PriorityStepper value={order.priority} busy={props.actions.busy} label={order.name} onWrite={(v) => props.actions.setOrderPriority(order.order_id, v)} />
              <Button size="icon-xs" variant="ghost" aria-label={t('production.fleet.queue.cancel')} onClick={() => props.onCancel(order)} data-testid="order-cancel">
                <X size={14} />
              </Button>
            </div>
            <span className="text-[12px] text-muted-foreground">
              {t('production.fleet.queue.progress', {
                done: order.counts?.done ?? 0,
                quantity: order.quantity,
                due: order.due_at ? dayMonth(order.due_at) : t('production.fleet.queue.noDue'),
              })}
              {risk && (
                <span className={cn('ml-2 rounded-full px-2', risk === 'late' ? 'bg-accent-rose/15 text-accent-rose' : 'bg-accent-amber/15 text-accent-amber')}>
                  {t(risk === 'late' ? 'production.fleet.queue.overdue' : 'production.fleet.queue.atRisk')}
                </span>
              )}
            </span>
            {order.counts && <SegmentedBar segments={countSegments(order.counts)} label={order.name} thickness={4} />}
          </div>
        );
      })}
      {summary.orders.length > ORDERS_SHOWN && (
        <button type="button" className="self-start text-[12px] text-accent-purple" onClick={() => setExpanded(!expanded)}>
          {expanded ? t('production.fleet.queue.collapse') : t('production.fleet.queue.more', { n: summary.orders.length - ORDERS_SHOWN })}
        </button>
      )}
      {summary.blocked.map((task: BlockedTask) => (
        <div key={task.task_id} className="flex items-center gap-2 text-[12px] text-accent-rose">
          <span className="flex-1">
            {t('production.fleet.queue.blocked', { order: task.order_name, seq: task.seq })} —{' '}
            {isAttemptLimit(task.blocked_reason) ? t('production.fleet.doNow.attemptsUsedUp') : task.blocked_reason}
          </span>
          <Button size="xs" variant="tint-rose" disabled={props.actions.busy} onClick={() => void props.actions.retryTask(task.task_id)}>
            {t('production.fleet.doNow.retry')}
          </Button>
        </div>
      ))}
    </div>
  );
}

function CancelDialog({ order, overview, onClose, onCancel }: { order: Order; overview: Overview; onClose: () => void; onCancel: (stop: boolean) => void }) {
  const { t } = useTranslation();
  const [stop, setStop] = useState(false);
  const printing = overview.leases.filter((l) => l.order_id === order.order_id && !l.order_cancelled).length;
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="md" aria-label={t('production.fleet.cancel.title', { name: order.name })} data-testid="cancel-order-dialog">
        <DialogHeader>
          <DialogTitle>{t('production.fleet.cancel.title', { name: order.name })}</DialogTitle>
          <DialogDescription>{t('production.fleet.cancel.text')}</DialogDescription>
        </DialogHeader>
        {printing > 0 && (
          <div className="mt-3 flex flex-col gap-2 text-[13px]">
            <p>{t('production.fleet.cancel.printing', { n: printing })}</p>
            <label className="flex items-center gap-2">
              <Checkbox checked={stop} onCheckedChange={(value) => setStop(value === true)} data-testid="cancel-stop" />
              {t('production.fleet.cancel.stopThem')}
            </label>
          </div>
        )}
        <DialogFooter className="mt-4 gap-2">
          <Button size="sm" variant="ghost" onClick={onClose}>
            {t('production.fleet.cancel.keep')}
          </Button>
          <Button
            size="sm"
            variant="destructive"
            data-testid="cancel-confirm"
            onClick={() => {
              onClose();
              onCancel(stop);
            }}
          >
            {t('production.fleet.cancel.confirm')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
