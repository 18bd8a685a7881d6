// A switch of the fake Moonraker for tests of how a files tab loads: a folder
// of N G-code files, each with a thumbnail, whose metadata and thumbnail reads
// answer after a delay (and not at all while held), and a log of every HTTP
// request in arrival order with the number of file reads in flight when it
// arrived.
import type { ServerResponse } from 'node:http';
import type { Klipper } from './klipper.ts';

/** One request as it arrived: `read` marks a metadata or thumbnail read. */
export interface Arrival {
  seq: number;
  method: string;
  path: string;
  read: boolean;
  /** File reads that had arrived and not yet been answered or dropped, this one not counted. */
  readsInFlight: number;
}

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

const isRead = (method: string, path: string) => method === 'GET' && (path.startsWith('/server/files/metadata?') || /^\/server\/files\/gcodes\/(.*\/)?\.thumbs\//.test(path));

export class FileReads {
  /** Milliseconds before a read is answered. */
  delayMs = 0;
  readonly log: Arrival[] = [];
  /** The most file reads in flight at once so far. */
  peakReads = 0;
  /** By path: how many times the client gave up a read of it (closed the connection before the answer). */
  readonly drops = new Map<string, number>();
  private inFlight = 0;
  private hold: { released: Promise<void>; release: () => void } | null = null;

  /** Adds `count` files named part0000.gcode… under `folder` ("" for the root), each with a 32×32 thumbnail. */
  fill(klipper: Klipper, count: number, folder = ''): string[] {
    const prefix = folder ? `${folder}/` : '';
    const names = Array.from({ length: count }, (_, i) => `${prefix}part${String(i).padStart(4, '0')}.gcode`);
    for (const [i, name] of names.entries()) {
      klipper.putFile('gcodes', name, `; part ${i}\nG1 X1 E1\n`);
      klipper.putFile('gcodes', FileReads.thumbnailOf(name), PNG);
    }
    return names;
  }

  /** The thumbnail `fill` gives the file `name`, under gcodes/. */
  static thumbnailOf(name: string): string {
    const slash = name.lastIndexOf('/') + 1;
    return `${name.slice(0, slash)}.thumbs/${name.slice(slash).replace(/\.gcode$/, '')}-32x32.png`;
  }

  /** Reads whose client gave up before the answer, of every path. */
  get dropped(): number {
    let count = 0;
    for (const times of this.drops.values()) count += times;
    return count;
  }

  /** Reads that arrive from now on, and those waiting, get no answer until `release`. */
  holdReads(): void {
    if (this.hold) return;
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    this.hold = { released, release };
  }

  releaseReads(): void {
    this.hold?.release();
    this.hold = null;
  }

  get readsInFlight(): number {
    return this.inFlight;
  }

  /** Logs a request; a read counts as in flight until its response ends or its connection drops. */
  arrive(method: string, path: string, response: ServerResponse): boolean {
    const read = isRead(method, path);
    this.log.push({ seq: this.log.length, method, path, read, readsInFlight: this.inFlight });
    if (read) {
      this.inFlight += 1;
      this.peakReads = Math.max(this.peakReads, this.inFlight);
      response.once('close', () => {
        this.inFlight -= 1;
        if (!response.writableFinished) this.drops.set(path, (this.drops.get(path) ?? 0) + 1);
      });
    }
    return read;
  }

  /** Resolves when a read may be answered: after the delay, and once no hold is on. */
  async answerable(): Promise<void> {
    if (this.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, this.delayMs));
    while (this.hold) await this.hold.released;
  }
}
