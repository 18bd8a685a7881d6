// The production page's print requests: G-code sources (dropped files,
// library files, or none) opened in the print dialog one at a time.
import type { LibraryFile } from '../gcode/client';

export type PrintSource = { file: File } | { asset: LibraryFile } | Record<string, never>;

export interface PrintSeed {
  nonce: number;
  file: File | null;
  asset: LibraryFile | null;
}

export interface PrintRequests {
  nonce: number;
  current: { id: number; seed: PrintSeed } | null;
  sending: boolean;
  waiting: PrintSource[];
  describeFailed: boolean;
  dropRejected: boolean;
}

export const NO_PRINT_REQUESTS: PrintRequests = { nonce: 0, current: null, sending: false, waiting: [], describeFailed: false, dropRejected: false };

function seedOf(source: PrintSource, nonce: number): PrintSeed {
  return { nonce, file: 'file' in source ? source.file : null, asset: 'asset' in source ? source.asset : null };
}

function open(state: PrintRequests, source: PrintSource, fresh: boolean): PrintRequests {
  const nonce = state.nonce + 1;
  const id = fresh || !state.current ? nonce : state.current.id;
  return { ...state, nonce, current: { id, seed: seedOf(source, nonce) } };
}

export function bringSources(state: PrintRequests, sources: PrintSource[]): PrintRequests {
  if (sources.length === 0) return state;
  if (state.sending) return { ...state, waiting: [...state.waiting, ...sources] };
  const [first, ...rest] = sources;
  const fresh = state.current === null;
  const opened = open(fresh ? { ...state, describeFailed: false } : state, first, fresh);
  return { ...opened, waiting: [...state.waiting, ...rest] };
}

export const setSending = (state: PrintRequests, sending: boolean): PrintRequests => ({ ...state, sending });

/** The open request ended (order placed or dialog closed): the next waiting source opens, else it closes. */
export function finishRequest(state: PrintRequests, report: { describeFailed?: boolean } = {}): PrintRequests {
  const describeFailed = state.describeFailed || report.describeFailed === true;
  const [next, ...rest] = state.waiting;
  const ended = { ...state, sending: false, describeFailed, waiting: rest };
  if (!next) return { ...ended, current: null };
  return open(ended, next, true);
}

export const setDropRejected = (state: PrintRequests, dropRejected: boolean): PrintRequests => (state.dropRejected === dropRejected ? state : { ...state, dropRejected });
