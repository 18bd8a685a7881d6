// Tasks run at most `parallel` at a time, in the order asked; urgent ones go
// to the front of the waiting line, and one aborted while it waits leaves it.
interface Waiting {
  start: () => void;
  signal?: AbortSignal;
  onAbort: () => void;
}

export class TaskQueue {
  private running = 0;
  private readonly waiting: Waiting[] = [];

  constructor(private readonly parallel: number) {}

  /** Runs `task` when a slot is free; a request aborted while waiting fails as aborted. */
  run<T>(task: () => Promise<T>, options: { urgent?: boolean; signal?: AbortSignal } = {}): Promise<T> {
    const { urgent = false, signal } = options;
    return new Promise<T>((resolve, reject) => {
      if (signal?.aborted) {
        reject(signal.reason ?? new DOMException('Aborted', 'AbortError'));
        return;
      }
      const entry: Waiting = {
        signal,
        start: () => {
          signal?.removeEventListener('abort', entry.onAbort);
          this.running += 1;
          task()
            .then(resolve, reject)
            .finally(() => {
              this.running -= 1;
              this.next();
            });
        },
        onAbort: () => {
          const index = this.waiting.indexOf(entry);
          if (index < 0) return;
          this.waiting.splice(index, 1);
          reject(signal?.reason ?? new DOMException('Aborted', 'AbortError'));
        },
      };
      signal?.addEventListener('abort', entry.onAbort);
      if (urgent) this.waiting.unshift(entry);
      else this.waiting.push(entry);
      this.next();
    });
  }

  private next(): void {
    while (this.running < this.parallel && this.waiting.length > 0) this.waiting.shift()!.start();
  }
}
