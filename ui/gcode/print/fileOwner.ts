// The print dialog's file: every change starts a new generation, results of
// an older generation are dropped, and the one staged file held is discarded
// when replaced, but never while an order with it is being sent.
import { logger } from '../../framework/logger';
import type { GcodeHeader } from '../../services/gcode/staging';
import type { LibraryFile } from '../../services/gcode/client';

export type FileState =
  | { kind: 'none' }
  | { kind: 'reading'; name: string }
  | { kind: 'failed'; name: string }
  | { kind: 'disk'; path: string; header: GcodeHeader }
  | { kind: 'library'; asset: LibraryFile };

export interface FileOwnerDeps {
  discardStage: (id: string) => Promise<void>;
  inspect: (path: string) => Promise<GcodeHeader>;
  onChange: (state: FileState, generation: number) => void;
}

export class PrintFileOwner {
  private generation = 0;
  private stageId: string | null = null;
  private sending: Promise<unknown> | null = null;

  constructor(private readonly deps: FileOwnerDeps) {}

  get current(): number {
    return this.generation;
  }

  /** Marks an order send; discards asked for meanwhile wait for it. */
  send<T>(run: Promise<T>): Promise<T> {
    const settled = run.then(
      () => undefined,
      () => undefined,
    );
    this.sending = settled;
    void settled.then(() => {
      if (this.sending === settled) this.sending = null;
    });
    return run;
  }

  private discardHeld(): void {
    const id = this.stageId;
    this.stageId = null;
    if (id === null) return;
    const waiting = this.sending;
    void (waiting ? waiting.then(() => this.deps.discardStage(id)) : this.deps.discardStage(id));
  }

  /** Starts a new generation: the staged file held so far goes. */
  private change(state: FileState): number {
    this.generation++;
    this.discardHeld();
    this.deps.onChange(state, this.generation);
    return this.generation;
  }

  clear(): void {
    this.change({ kind: 'none' });
  }

  pickLibrary(asset: LibraryFile): void {
    this.change({ kind: 'library', asset });
  }

  /** Loads a file: `obtain` gives its path and, for a staged file, its stage id. */
  async load(name: string, obtain: () => Promise<{ path: string; stageId: string | null }>): Promise<void> {
    const mine = this.change({ kind: 'reading', name });
    try {
      const { path, stageId } = await obtain();
      if (mine !== this.generation) {
        if (stageId !== null) void this.deps.discardStage(stageId);
        return;
      }
      this.stageId = stageId;
      const header = await this.deps.inspect(path);
      if (mine === this.generation) this.deps.onChange({ kind: 'disk', path, header }, mine);
    } catch (error) {
      logger.warn('[print] файл не прочитался:', error);
      if (mine === this.generation) this.deps.onChange({ kind: 'failed', name }, mine);
    }
  }
}
