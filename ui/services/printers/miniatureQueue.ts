// The queue of bed miniature loads: at most two at once, in order; a printer
// that switches files cancels its load; a "none" is retried after 5 minutes.
import type { MiniatureState } from './miniatures';

export const MAX_RUNNING = 2;
export const RETRY_NONE_MS = 300_000;

export type Loader = (key: string, filename: string, cancelled: () => boolean) => Promise<MiniatureState>;

interface Running {
  filename: string;
  cancelled: boolean;
}

export class MiniatureQueue {
  states = new Map<string, MiniatureState>();
  private running = new Map<string, Running>();
  private queued: { key: string; filename: string }[] = [];
  private lastNone = new Map<string, number>();
  private closed = false;

  constructor(
    private readonly load: Loader,
    private readonly onChange: (states: Map<string, MiniatureState>) => void,
    private readonly now: () => number = Date.now,
  ) {}

  /** Takes the printers that want a miniature now (key to file name). */
  want(wanted: ReadonlyMap<string, string>): void {
    for (const [key, run] of this.running) if (wanted.get(key) !== run.filename) run.cancelled = true;
    this.queued = this.queued.filter((job) => wanted.get(job.key) === job.filename);
    let changed = false;
    for (const key of [...this.states.keys()]) {
      if (wanted.has(key)) continue;
      this.drop(key);
      changed = true;
    }
    for (const [key, filename] of wanted) {
      const run = this.running.get(key);
      if ((run && !run.cancelled) || this.queued.some((job) => job.key === key)) continue;
      const state = this.states.get(key);
      if (state?.filename === filename) {
        if (state.status !== 'none' || this.now() - (this.lastNone.get(key) ?? 0) < RETRY_NONE_MS) continue;
        this.queued.push({ key, filename });
        continue;
      }
      if (state?.url) URL.revokeObjectURL(state.url);
      this.states.set(key, { status: 'loading', filename });
      this.queued.push({ key, filename });
      changed = true;
    }
    if (changed) this.publish();
    this.pump();
  }

  close(): void {
    this.closed = true;
    for (const run of this.running.values()) run.cancelled = true;
    this.queued = [];
    for (const key of [...this.states.keys()]) this.drop(key);
  }

  private drop(key: string): void {
    const state = this.states.get(key);
    if (state?.url) URL.revokeObjectURL(state.url);
    this.states.delete(key);
  }

  private publish(): void {
    this.states = new Map(this.states);
    this.onChange(this.states);
  }

  private pump(): void {
    while (!this.closed && this.queued.length && [...this.running.values()].length < MAX_RUNNING) {
      const job = this.queued.shift()!;
      const run: Running = { filename: job.filename, cancelled: false };
      this.running.set(job.key, run);
      void this.load(job.key, job.filename, () => run.cancelled).then((result) => this.finish(job.key, run, result));
    }
  }

  private finish(key: string, run: Running, result: MiniatureState): void {
    if (this.running.get(key) === run) this.running.delete(key);
    if (run.cancelled || this.closed) {
      if (result.url) URL.revokeObjectURL(result.url);
    } else {
      this.states.set(key, { ...result, filename: run.filename });
      if (result.status === 'none') this.lastNone.set(key, this.now());
      this.publish();
    }
    this.pump();
  }
}
