// Preview fetches of one printer client, at most three at a time; urgent ones
// (the images the user looks at) jump to the front of the waiting line.
export const PREVIEW_PARALLEL = 3;

interface Waiting {
  start: () => void;
  signal?: AbortSignal;
  onAbort: () => void;
}

export class PreviewQueue {
  private running = 0;
  private readonly waiting: Waiting[] = [];

  constructor(private readonly parallel = PREVIEW_PARALLEL) {}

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

const queues = new WeakMap<object, PreviewQueue>();

/** The queue of one printer client. */
export function previewQueueOf(client: object): PreviewQueue {
  let queue = queues.get(client);
  if (!queue) {
    queue = new PreviewQueue();
    queues.set(client, queue);
  }
  return queue;
}
