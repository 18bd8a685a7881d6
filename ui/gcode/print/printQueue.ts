// The production page's queue of files for the print dialog: a drop re-seeds
// the open dialog with its first file unless an order is being sent; the rest
// wait and open fresh dialogs one after another.
import type { LibraryFile } from '../library/client';
import type { PrintSeed } from './PrintDialog';

export type PrintSource = { file: File } | { asset: LibraryFile } | Record<string, never>;

export interface PrintQueue {
  /** The open dialog: its key (a fresh one per opening) and its seed. */
  open: { key: number; seed: PrintSeed } | null;
  waiting: PrintSource[];
  sending: boolean;
  nonce: number;
  describeFailed: boolean;
}

export const EMPTY_QUEUE: PrintQueue = { open: null, waiting: [], sending: false, nonce: 0, describeFailed: false };

const seedOf = (source: PrintSource, nonce: number): PrintSeed => ({ ...source, nonce });

export function openDialog(queue: PrintQueue, source: PrintSource): PrintQueue {
  const nonce = queue.nonce + 1;
  return { ...queue, nonce, open: { key: nonce, seed: seedOf(source, nonce) } };
}

export function dropFiles(queue: PrintQueue, files: readonly File[]): PrintQueue {
  if (files.length === 0) return queue;
  const sources = files.map((file) => ({ file }));
  if (queue.sending) return { ...queue, waiting: [...queue.waiting, ...sources] };
  const [first, ...rest] = sources;
  const nonce = queue.nonce + 1;
  const open = queue.open ? { key: queue.open.key, seed: seedOf(first, nonce) } : { key: nonce, seed: seedOf(first, nonce) };
  return { ...queue, nonce, open, waiting: [...queue.waiting, ...rest] };
}

export function endDialog(queue: PrintQueue, report?: { describeFailed: boolean }): PrintQueue {
  const describeFailed = queue.describeFailed || report?.describeFailed === true;
  const [next, ...rest] = queue.waiting;
  const ended = { ...queue, describeFailed, sending: false, open: null, waiting: rest };
  return next ? openDialog(ended, next) : { ...ended, waiting: [] };
}

export const setSending = (queue: PrintQueue, sending: boolean): PrintQueue => (queue.sending === sending ? queue : { ...queue, sending });
