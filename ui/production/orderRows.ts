// The Orders tab's rows: each order's state from the overview, and their order.
import type { Counts, Order, Overview } from '../services/production/productionApi';

export type OrderRowState = 'open' | 'done' | 'cancelled' | 'unknown';

export interface OrderRow {
  order: Order;
  counts: Counts | null;
  state: OrderRowState;
}

const RANK: Record<OrderRowState, number> = { open: 0, unknown: 1, done: 2, cancelled: 3 };

const createdAt = (order: Order) => {
  const time = Date.parse(order.created_at);
  return Number.isNaN(time) ? 0 : time;
};

export function orderRows(orders: Order[], overview: Overview | null): OrderRow[] {
  const rows = orders.map((order): OrderRow => {
    const listed = overview?.orders.find((o) => o.order_id === order.order_id) ?? null;
    const state: OrderRowState = order.cancelled_at ? 'cancelled' : overview === null ? 'unknown' : listed ? 'open' : 'done';
    return { order, counts: listed?.counts ?? null, state };
  });
  return rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => {
      const rank = RANK[a.row.state] - RANK[b.row.state];
      if (rank !== 0) return rank;
      if (a.row.state === 'done' || a.row.state === 'cancelled') return createdAt(b.row.order) - createdAt(a.row.order) || a.index - b.index;
      return a.index - b.index;
    })
    .map(({ row }) => row);
}

/** The leading integer of a typed quantity ("2x" is 2); null without one. */
export function leadingInteger(text: string): number | null {
  const match = /^\s*(-?\d+)/.exec(text);
  return match ? Number(match[1]) : null;
}

/** Queues by priority, highest first; equal priorities keep the server's order. */
export function sortQueues<T extends { priority: number }>(queues: T[]): T[] {
  return queues
    .map((q, i) => ({ q, i }))
    .sort((a, b) => b.q.priority - a.q.priority || a.i - b.i)
    .map(({ q }) => q);
}
