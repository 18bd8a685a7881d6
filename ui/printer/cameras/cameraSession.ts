// The built-in camera's transport run: the first attempt from the stored
// preference, fallback down the order to MJPEG frames, and background retries
// from the first transport while on MJPEG.
import { logger } from '../../framework/logger';
import { LONG_CONNECTION_MS, retryDelayMs, type LiveTransport, type Transport } from './stageRules';

export interface SessionState {
  transport: Transport | null;
  status: 'connecting' | 'playing' | 'failed';
  errors: string[];
}

export interface TransportHandlers {
  onReady: () => void;
  onFailure: (reason: string) => void;
}

export interface SessionDeps {
  order: readonly Transport[];
  firstOrder: readonly Transport[];
  /** Starts a live transport; `background` attempts must not disturb what is shown. Answers its stop function. */
  connect: (transport: LiveTransport, background: boolean, handlers: TransportHandlers) => () => void;
  /** The connected live transport is now the one shown (a background one replaces MJPEG). */
  onLive: (transport: LiveTransport, background: boolean) => void;
  storePreference: (transport: LiveTransport) => void;
  onState: (state: SessionState) => void;
  now: () => number;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

export class CameraSession {
  private state: SessionState = { transport: null, status: 'connecting', errors: [] };
  private stopLive: (() => void) | null = null;
  private stopBackground: (() => void) | null = null;
  private retryTimer: unknown = null;
  private retries = 0;
  private connectedAt = 0;
  private closed = false;

  constructor(private readonly deps: SessionDeps) {}

  start(): void {
    this.attempt(this.deps.firstOrder, 0);
  }

  close(): void {
    this.closed = true;
    this.stopLive?.();
    this.stopBackground?.();
    this.deps.clearTimer(this.retryTimer);
  }

  /** MJPEG frames gave up: the collected errors are shown. */
  framesFailed(reason: string): void {
    if (this.closed || this.state.transport !== 'mjpeg') return;
    this.deps.clearTimer(this.retryTimer);
    this.stopBackground?.();
    this.set({ transport: 'mjpeg', status: 'failed', errors: [...this.state.errors, `mjpeg: ${reason}`] });
  }

  private set(state: SessionState): void {
    this.state = state;
    this.deps.onState(state);
  }

  private attempt(order: readonly Transport[], at: number): void {
    if (this.closed) return;
    const transport = order[at]!;
    if (transport === 'mjpeg') {
      this.set({ ...this.state, transport: 'mjpeg', status: 'playing' });
      this.scheduleRetry();
      return;
    }
    this.set({ ...this.state, transport, status: 'connecting' });
    this.stopLive = this.connectLive(order, at, false);
  }

  private scheduleRetry(): void {
    const delay = retryDelayMs(this.retries);
    this.retries += 1;
    this.retryTimer = this.deps.setTimer(() => this.background(0), delay);
  }

  private background(at: number): void {
    if (this.closed || this.state.transport !== 'mjpeg' || this.state.status !== 'playing') return;
    if (this.deps.order[at] === 'mjpeg') return this.scheduleRetry();
    this.stopBackground = this.connectLive(this.deps.order, at, true);
  }

  /** One live connection; once connected its failure falls back down the order from its place. */
  private connectLive(order: readonly Transport[], at: number, background: boolean): () => void {
    const transport = order[at] as LiveTransport;
    let live = false;
    const stop = this.deps.connect(transport, background, {
      onReady: () => {
        if (this.closed) return;
        live = true;
        if (background) {
          this.stopBackground = null;
          this.stopLive = stop;
        }
        this.connectedAt = this.deps.now();
        this.deps.storePreference(transport);
        this.deps.onLive(transport, background);
        this.set({ transport, status: 'playing', errors: [] });
      },
      onFailure: (reason) => {
        if (this.closed) return;
        if (background && !live) {
          this.stopBackground = null;
          logger.warn(`[Webcam] ${transport} still unavailable:`, reason);
          return this.background(at + 1);
        }
        if (live && this.deps.now() - this.connectedAt >= LONG_CONNECTION_MS) this.retries = 0;
        const next = Math.min(at + 1, order.length - 1);
        logger.warn(`[Webcam] ${transport} failed:`, reason, '→', order[next]);
        this.state = { ...this.state, errors: [...this.state.errors, `${transport}: ${reason}`] };
        this.attempt(order, next);
      },
    });
    return stop;
  }
}
