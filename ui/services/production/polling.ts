// The polling machinery of the fleet screens: a visibility-aware interval
// runner that never overlaps itself, a sequence guard that drops answers
// older than one already taken, and the fold of overview reads into state.
import { logger } from '../../framework/logger';
import { httpStatusOf, Unavailable } from '../hub/errors';
import type { Overview } from './productionApi';

export const OVERVIEW_POLL_MS = 15_000;
export const MANUAL_START_OVERVIEW_TIMEOUT_MS = 8_000;
export const FORBIDDEN_STATUS = 403;

export class IntervalRunner {
  private running = false;
  private rerun = false;
  private mounted = true;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly task: () => Promise<void>,
    private readonly intervalMs: number,
    private readonly doc: Pick<Document, 'hidden' | 'addEventListener' | 'removeEventListener'> = document,
  ) {}

  private readonly onVisibility = () => (this.doc.hidden ? this.stop() : this.start());

  mount(): void {
    this.mounted = true;
    this.doc.addEventListener('visibilitychange', this.onVisibility);
    if (!this.doc.hidden) this.start();
  }

  unmount(): void {
    this.mounted = false;
    this.stop();
    this.doc.removeEventListener('visibilitychange', this.onVisibility);
  }

  async run(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      await this.task();
    } finally {
      this.running = false;
    }
    if (this.rerun && this.mounted && !this.doc.hidden) {
      this.rerun = false;
      await this.run();
    }
  }

  start(): void {
    this.stop();
    if (this.running) this.rerun = true;
    else void this.run();
    this.timer = setInterval(() => void this.run(), this.intervalMs);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }
}

export class SequenceGuard {
  private counter = 0;
  private accepted = 0;

  begin(): number {
    this.counter += 1;
    return this.counter;
  }

  accept(ticket: number): boolean {
    if (ticket <= this.accepted) return false;
    this.accepted = ticket;
    return true;
  }

  /** Drops every ticket begun so far (the key it guards changed). */
  invalidate(): void {
    this.accepted = this.counter;
  }
}

export type PollOutcome = { kind: 'ok'; overview: Overview } | { kind: 'forbidden' } | { kind: 'unavailable' };

export interface OverviewState {
  status: 'loading' | 'ready' | 'forbidden' | 'unavailable';
  overview: Overview | null;
  lastSuccessAt: number | null;
  lastFailed: boolean;
}

export const INITIAL_OVERVIEW_STATE: OverviewState = { status: 'loading', overview: null, lastSuccessAt: null, lastFailed: false };

export async function pollOverview(read: () => Promise<Overview | Unavailable>): Promise<PollOutcome> {
  try {
    const answer = await read();
    return answer === Unavailable ? { kind: 'unavailable' } : { kind: 'ok', overview: answer };
  } catch (error) {
    logger.warn('[fleet] overview read failed:', error);
    return httpStatusOf(error) === FORBIDDEN_STATUS ? { kind: 'forbidden' } : { kind: 'unavailable' };
  }
}

export function foldOverview(state: OverviewState, outcome: PollOutcome, now: number): OverviewState {
  switch (outcome.kind) {
    case 'ok':
      return { status: 'ready', overview: outcome.overview, lastSuccessAt: now, lastFailed: false };
    case 'forbidden':
      return { status: 'forbidden', overview: null, lastSuccessAt: null, lastFailed: false };
    default:
      return state.overview ? { ...state, lastFailed: true } : { ...state, status: 'unavailable', lastFailed: true };
  }
}
