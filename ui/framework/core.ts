// The page's side of the backend IPC.
//
// Wire protocol (the backend's scheme handler speaks the other side):
// - A call is `POST ipc://localhost/<encodeURIComponent(command key)>`.
//   JSON arguments travel as `Content-Type: application/json`; raw bytes as
//   `application/octet-stream` with the caller's extra headers.
// - Success is status 200: `application/json` carries a JSON answer, any
//   other type carries raw bytes (answered as an ArrayBuffer).
// - Failure is any other status; the body is the JSON form of the error
//   (usually a string) and the call's promise rejects with it.
// - The backend reaches the page by evaluating calls on `window.__KELVORA_IPC__`:
//   `event(name, payload)` for events, `channel(id, index, message)` for
//   channel messages, which are delivered in index order.

type ChannelHandler = (message: never) => void;

interface IpcGlobal {
  nextId: number;
  channels: Map<number, ChannelSink>;
  eventHandlers: Map<string, Map<number, (payload: unknown) => void>>;
  event(name: string, payload: unknown): void;
  channel(id: number, index: number, message: unknown): void;
}

interface ChannelSink {
  next: number;
  pending: Map<number, unknown>;
  deliver: (message: unknown) => void;
}

declare global {
  interface Window {
    __KELVORA_IPC__?: IpcGlobal;
  }
}

function ipcGlobal(): IpcGlobal {
  if (window.__KELVORA_IPC__) return window.__KELVORA_IPC__;
  const g: IpcGlobal = {
    nextId: 1,
    channels: new Map(),
    eventHandlers: new Map(),
    event(name, payload) {
      const handlers = g.eventHandlers.get(name);
      if (!handlers) return;
      for (const handler of [...handlers.values()]) handler(payload);
    },
    channel(id, index, message) {
      const sink = g.channels.get(id);
      if (!sink) return;
      sink.pending.set(index, message);
      while (sink.pending.has(sink.next)) {
        const next = sink.pending.get(sink.next);
        sink.pending.delete(sink.next);
        sink.next += 1;
        sink.deliver(next);
      }
    },
  };
  window.__KELVORA_IPC__ = g;
  return g;
}

export function nextCallbackId(): number {
  const g = ipcGlobal();
  return g.nextId++;
}

export function eventHandlers(): IpcGlobal['eventHandlers'] {
  return ipcGlobal().eventHandlers;
}

/** A page-created channel the backend sends ordered messages over. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    this.id = nextCallbackId();
    if (onmessage) this.onmessage = onmessage;
    ipcGlobal().channels.set(this.id, {
      next: 0,
      pending: new Map(),
      deliver: (message) => (this.onmessage as ChannelHandler)(message as never),
    });
  }

  /** Stops delivery; later messages for this id are dropped. */
  close(): void {
    ipcGlobal().channels.delete(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer | number[];

export interface InvokeOptions {
  headers?: Record<string, string>;
}

const IPC_BASE = 'ipc://localhost/';

function isRaw(args: InvokeArgs | undefined): args is Uint8Array | ArrayBuffer {
  return args instanceof Uint8Array || args instanceof ArrayBuffer;
}

/** Calls a backend command; resolves with its JSON answer or raw bytes. */
export async function invoke<T = unknown>(command: string, args: InvokeArgs = {}, options: InvokeOptions = {}): Promise<T> {
  const headers: Record<string, string> = { ...options.headers };
  let body: BodyInit;
  if (isRaw(args)) {
    headers['Content-Type'] = 'application/octet-stream';
    body = args instanceof Uint8Array ? (args as Uint8Array<ArrayBuffer>) : args;
  } else {
    headers['Content-Type'] = 'application/json';
    body = JSON.stringify(args);
  }
  const response = await fetch(IPC_BASE + encodeURIComponent(command), { method: 'POST', body, headers });
  const contentType = response.headers.get('Content-Type') ?? '';
  const isJson = contentType.startsWith('application/json');
  if (!response.ok) {
    const text = await response.text();
    throw isJson ? JSON.parse(text) : text;
  }
  if (isJson) return (await response.json()) as T;
  return (await response.arrayBuffer()) as T;
}

/** True when the page runs inside the application's web view. */
export function isBackendAvailable(): boolean {
  return typeof window !== 'undefined' && window.location.protocol === 'kelvora:';
}
