// The fleet tab's figures: key counts, today's output, the "Do now" list,
// the order summaries per queue and the due-date risk of an order.
import { FLEET_GROUPS, hasPolledSlots, type FleetGroup, type FleetTile, type FleetView } from '../printers/fleetModel';
import type { Attempt, BlockedTask, Counts, Order, Overview, Queue } from './productionApi';

/** The fleet model's tiles and view over the production overview. */
export type OverviewTile = FleetTile<Overview>;
export type OverviewView = FleetView<Overview>;

/** An idle printer held back for want of material, with no slots the printer polled and a clear bed. */
export function needsMaterialNamed(tile: OverviewTile): boolean {
  const device = tile.device;
  return tile.group === 'idle' && device !== null && device.idle_reason === 'no_material' && !hasPolledSlots(device) && device.bed_state === 'clear';
}

export interface FleetKpis {
  total: number;
  counts: Record<FleetGroup, number>;
  attention: number;
  output: { good: number; scrap: number } | null;
}

export function localMidnight(now: number, daysBack = 0): Date {
  const date = new Date(now);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - daysBack);
}

export function fleetKpis(view: OverviewView, overview: Overview | null, attempts: Attempt[] | null, now: number): FleetKpis {
  const counts = Object.fromEntries(FLEET_GROUPS.map((g) => [g, view.byGroup[g].length])) as Record<FleetGroup, number>;
  const idleQueues = (overview?.queues ?? []).filter((q) => q.idle_reason === 'no_devices').length;
  const midnight = localMidnight(now).getTime();
  let output: FleetKpis['output'] = null;
  if (attempts) {
    const today = attempts.filter((a) => {
      const ended = a.ended_at ? Date.parse(a.ended_at) : NaN;
      return !Number.isNaN(ended) && ended >= midnight;
    });
    output = { good: today.filter((a) => a.result === 'good').length, scrap: today.filter((a) => a.result === 'scrap').length };
  }
  return { total: view.tiles.length, counts, attention: counts.attention + (overview?.blocked.length ?? 0) + idleQueues, output };
}

export type DoNowItem = { kind: 'error' | 'paused' | 'awaiting' | 'material'; tile: OverviewTile } | { kind: 'blocked'; task: BlockedTask };

export const doNowKey = (item: DoNowItem) => (item.kind === 'blocked' ? `blocked:${item.task.task_id}` : `${item.kind}:${item.tile.key}`);

export function doNowItems(view: OverviewView, overview: Overview | null): DoNowItem[] {
  const attention = view.byGroup.attention;
  return [
    ...attention.filter((t) => t.live.status === 'error').map((tile) => ({ kind: 'error' as const, tile })),
    ...attention.filter((t) => t.live.status === 'paused').map((tile) => ({ kind: 'paused' as const, tile })),
    ...view.byGroup.awaiting_removal.map((tile) => ({ kind: 'awaiting' as const, tile })),
    ...view.byGroup.idle.filter(needsMaterialNamed).map((tile) => ({ kind: 'material' as const, tile })),
    ...(overview?.blocked ?? []).map((task) => ({ kind: 'blocked' as const, task })),
  ];
}

/** A blocked reason as shown: the hub's attempt-limit phrase reads "attempts used up". */
export function isAttemptLimit(reason: string | null | undefined): boolean {
  return (reason ?? '').trim().toLowerCase() === 'attempt limit reached';
}

export interface QueueSummary {
  queue: Queue;
  orders: Order[];
  blocked: BlockedTask[];
  printers: number;
  isFleet: boolean;
}

const ZERO: Counts = { done: 0, leased: 0, queued: 0, blocked: 0 };

export function sumCounts(orders: Order[]): Counts {
  return orders.reduce<Counts>(
    (sum, o) => ({
      done: sum.done + (o.counts?.done ?? 0),
      leased: sum.leased + (o.counts?.leased ?? 0),
      queued: sum.queued + (o.counts?.queued ?? 0),
      blocked: sum.blocked + (o.counts?.blocked ?? 0),
    }),
    ZERO,
  );
}

export function queueSummaries(overview: Overview, fleetName: string): QueueSummary[] {
  const known = new Set(overview.queues.map((q) => q.queue_id));
  const summaries = overview.queues.map((queue) => ({
    queue,
    orders: overview.orders.filter((o) => o.queue_id === queue.queue_id),
    blocked: overview.blocked.filter((b) => b.queue_id === queue.queue_id),
    printers: (queue.device_ids ?? []).length,
    isFleet: false,
  }));
  const foreign = [...overview.orders, ...overview.leases, ...overview.blocked].map((x) => x.queue_id).find((id) => !known.has(id));
  if (foreign === undefined) return summaries;
  const orders = overview.orders.filter((o) => o.queue_id === foreign);
  const fleet: QueueSummary = {
    queue: { queue_id: foreign, name: fleetName, priority: 0, device_ids: [], counts: sumCounts(orders) },
    orders,
    blocked: overview.blocked.filter((b) => b.queue_id === foreign),
    printers: (overview.devices ?? []).filter((d) => d.participating).length,
    isFleet: true,
  };
  return [fleet, ...summaries];
}

export function dueRisk(order: Order, printers: number, now: number): 'late' | 'at_risk' | null {
  const remaining = order.quantity - (order.counts?.done ?? 0);
  if (remaining <= 0 || !order.due_at) return null;
  const due = Date.parse(order.due_at);
  if (Number.isNaN(due)) return null;
  if (now > due) return 'late';
  const median = order.median_good_secs;
  if (typeof median !== 'number' || printers <= 0) return null;
  return now + (remaining * median * 1000) / printers > due ? 'at_risk' : null;
}

/** Freshness of the last good read, as a text key and its values. */
export function freshness(lastSuccessAt: number, now: number): { key: string; values?: Record<string, number> } {
  const seconds = Math.round((now - lastSuccessAt) / 1000);
  if (seconds < 5) return { key: 'production.fleet.fresh.now' };
  if (seconds < 60) return { key: 'production.fleet.fresh.seconds', values: { s: seconds } };
  return { key: 'production.fleet.fresh.minutes', values: { m: Math.floor(seconds / 60) } };
}
