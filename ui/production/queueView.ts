// The production page's queue list as its tabs show it: loading, refused,
// unavailable, empty, or the sorted queues with the one selected.
import { Unavailable } from '../services/hub/errors';
import type { Queue } from '../services/production/productionApi';
import { sortQueues } from './orderRows';

export type QueueListState = null | Unavailable | 'forbidden' | Queue[];

export type QueueView = { kind: 'loading' | 'unavailable' | 'forbidden' | 'empty' } | { kind: 'ready'; queues: Queue[]; selected: Queue };

export function queueView(state: QueueListState, selectedId: string | null): QueueView {
  if (state === null) return { kind: 'loading' };
  if (state === Unavailable) return { kind: 'unavailable' };
  if (state === 'forbidden') return { kind: 'forbidden' };
  if (state.length === 0) return { kind: 'empty' };
  const queues = sortQueues(state);
  return { kind: 'ready', queues, selected: queues.find((q) => q.queue_id === selectedId) ?? queues[0] };
}
