// What the workshop's actions remember for the whole run, shared by the ring
// and the dock: cancelled files that may be started again, each printer's
// recent history, and the per-printer command journal.
import type { RecentJob } from '../services/printers/printerCommands';

export const CANCELLED_FILE_MS = 30 * 60_000;
export const HISTORY_MS = 5 * 60_000;
export const JOURNAL_LIMIT = 10;
export const RECENT_COMMAND_MS = 10_000;

type Clock = () => number;
type Listener = () => void;

class Listeners {
  private set = new Set<Listener>();
  subscribe = (listener: Listener) => {
    this.set.add(listener);
    return () => void this.set.delete(listener);
  };
  tell() {
    for (const listener of [...this.set]) listener();
  }
}

/** A printer's state as the stores see it: only working and resting matter. */
export type ObservedState = string;
const WORKING = new Set<ObservedState>(['printing', 'paused']);
const RESTING = new Set<ObservedState>(['idle', 'not_participating']);

/** Files cancelled by "cancel and restart": valid for 30 minutes, dropped once the printer rested and then worked again. */
export class CancelledFiles extends Listeners {
  private entries = new Map<string, { file: string; at: number; rested: boolean }>();
  constructor(private readonly now: Clock = Date.now) {
    super();
  }

  remember(printerId: string, file: string) {
    this.entries.set(printerId, { file, at: this.now(), rested: false });
    this.tell();
  }

  forget(printerId: string) {
    if (this.entries.delete(printerId)) this.tell();
  }

  /** The remembered file while it is still valid. */
  fileOf(printerId: string): string | null {
    const entry = this.entries.get(printerId);
    return entry && this.now() - entry.at < CANCELLED_FILE_MS ? entry.file : null;
  }

  observe(states: Iterable<readonly [string, ObservedState]>) {
    let changed = false;
    for (const [id, state] of states) {
      const entry = this.entries.get(id);
      if (!entry) continue;
      if (RESTING.has(state) && !entry.rested) {
        entry.rested = true;
        changed = true;
      } else if (WORKING.has(state) && entry.rested) {
        this.entries.delete(id);
        changed = true;
      }
    }
    if (changed) this.tell();
  }
}

export interface HistoryEntry {
  hasFile: boolean;
  jobs: RecentJob[];
  at: number;
}

/** Each printer's recent history for 5 minutes; a working printer's entry is dropped and late answers for it are not kept. */
export class HistoryCache extends Listeners {
  private entries = new Map<string, HistoryEntry>();
  private reads = new Map<string, Promise<HistoryEntry | null>>();
  private generations = new Map<string, number>();
  constructor(private readonly now: Clock = Date.now) {
    super();
  }

  get(printerId: string): HistoryEntry | null {
    const entry = this.entries.get(printerId);
    return entry && this.now() - entry.at < HISTORY_MS ? entry : null;
  }

  /** The cached entry, else one read shared by every caller while it runs; null when the printer gave no history. */
  read(printerId: string, reader: () => Promise<RecentJob[] | undefined>): Promise<HistoryEntry | null> {
    const cached = this.get(printerId);
    if (cached) return Promise.resolve(cached);
    const running = this.reads.get(printerId);
    if (running) return running;
    const generation = this.generations.get(printerId) ?? 0;
    const read = (async () => {
      try {
        const jobs = await reader();
        if (!jobs) return null;
        const entry = { hasFile: jobs[0]?.exists === true, jobs, at: this.now() };
        if ((this.generations.get(printerId) ?? 0) === generation) {
          this.entries.set(printerId, entry);
          this.tell();
        }
        return entry;
      } finally {
        this.reads.delete(printerId);
      }
    })();
    this.reads.set(printerId, read);
    return read;
  }

  observe(states: Iterable<readonly [string, ObservedState]>) {
    let changed = false;
    for (const [id, state] of states) {
      if (!WORKING.has(state)) continue;
      this.generations.set(id, (this.generations.get(id) ?? 0) + 1);
      changed = this.entries.delete(id) || changed;
    }
    if (changed) this.tell();
  }
}

export type JournalPhase = 'running' | 'done' | 'refused' | 'unknown';

export interface JournalEntry {
  id: number;
  printerId: string;
  label: string;
  startedAt: number;
  endedAt: number | null;
  phase: JournalPhase;
  note: string | null;
}

/** Per printer, newest first, the last ten commands. */
export class Journal extends Listeners {
  private next = 1;
  private byPrinter = new Map<string, JournalEntry[]>();
  constructor(private readonly now: Clock = Date.now) {
    super();
  }

  start(printerId: string, label: string): number {
    const entry: JournalEntry = { id: this.next++, printerId, label, startedAt: this.now(), endedAt: null, phase: 'running', note: null };
    this.byPrinter.set(printerId, [entry, ...(this.byPrinter.get(printerId) ?? [])].slice(0, JOURNAL_LIMIT));
    this.tell();
    return entry.id;
  }

  /** Ends a running entry; an ended or dropped one stays as it is. */
  end(id: number, phase: Exclude<JournalPhase, 'running'>, note: string | null = null) {
    for (const [printerId, entries] of this.byPrinter) {
      const index = entries.findIndex((e) => e.id === id);
      if (index < 0) continue;
      if (entries[index]!.phase !== 'running') return;
      const next = [...entries];
      next[index] = { ...entries[index]!, phase, note, endedAt: this.now() };
      this.byPrinter.set(printerId, next);
      this.tell();
      return;
    }
  }

  entries(printerId: string): readonly JournalEntry[] {
    return this.byPrinter.get(printerId) ?? NONE;
  }

  /** While an entry runs and for 10 s after the last one ended. */
  recentlyCommanded(printerId: string): boolean {
    const entries = this.entries(printerId);
    if (entries.some((e) => e.phase === 'running')) return true;
    const last = Math.max(-Infinity, ...entries.map((e) => e.endedAt ?? -Infinity));
    return this.now() - last < RECENT_COMMAND_MS;
  }
}

const NONE: readonly JournalEntry[] = [];

// One set for the run of the interface.
export const cancelledFiles = new CancelledFiles();
export const historyCache = new HistoryCache();
export const journal = new Journal();

/** Every view update: resting printers' files are marked, working printers' history dropped. */
export function observeStates(states: readonly (readonly [string, ObservedState])[]) {
  cancelledFiles.observe(states);
  historyCache.observe(states);
}
