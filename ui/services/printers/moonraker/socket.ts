// Moonraker's JSON-RPC socket: calls with time-outs, notifications as events,
// subscriptions re-sent after reconnects, Klippy restarts and long silences.

export const HEALTH_CHECK_MS = 15000;
export const RESUBSCRIBE_AFTER_MS = 90000;

export type ObjectFields = Record<string, string[] | null>;
type Handler = (payload: unknown) => void;

export interface SocketConfig {
  url: string;
  autoReconnect?: boolean;
  reconnectDelay?: number;
  maxReconnects?: number;
  rpcTimeout?: number;
  getAuthToken?: () => string | null | undefined;
  resolveConnectToken?: () => Promise<{ param: string; value: string } | null> | { param: string; value: string } | null;
}

export function moonrakerSocketUrl(baseUrl: string): string {
  const url = new URL(baseUrl);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.pathname = '/websocket';
  url.search = '';
  url.hash = '';
  return url.toString();
}

/** Time since the last status update; a re-subscription counts as one. */
export class StatusHealth {
  constructor(private last: number) {}
  seen(now: number): void {
    this.last = now;
  }
  needsResubscribe(now: number): boolean {
    return now - this.last > RESUBSCRIBE_AFTER_MS;
  }
}

/** Delay before reconnect attempt `count` (0-based). */
export const reconnectWait = (delay: number, count: number): number => delay * Math.min(count + 1, 5);

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

export class MoonrakerSocket {
  private socket: WebSocket | null = null;
  private lastId = 0;
  private pending = new Map<number, Pending>();
  private listeners = new Map<string, Set<Handler>>();
  private reconnects = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  private healthTimer: ReturnType<typeof setInterval> | undefined;
  private connected = false;
  private subscribed: ObjectFields = {};
  private health = new StatusHealth(Date.now());
  private generation = 0;
  private readonly autoReconnect: boolean;
  private readonly reconnectDelay: number;
  private readonly maxReconnects: number;
  private readonly rpcTimeout: number;

  constructor(private readonly config: SocketConfig) {
    this.autoReconnect = config.autoReconnect ?? true;
    this.reconnectDelay = config.reconnectDelay ?? 2000;
    this.maxReconnects = config.maxReconnects ?? Number.POSITIVE_INFINITY;
    this.rpcTimeout = config.rpcTimeout ?? 10000;
  }

  get isConnected(): boolean {
    return this.connected;
  }

  on(event: string, handler: Handler): void {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
  }

  off(event: string, handler: Handler): void {
    this.listeners.get(event)?.delete(handler);
  }

  private emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event) ?? [])]) {
      try {
        handler(payload);
      } catch {
        // One failing listener does not stop the others.
      }
    }
  }

  private async buildUrl(): Promise<string> {
    const url = new URL(this.config.url);
    let token: { param: string; value: string } | null;
    try {
      token = (await this.config.resolveConnectToken?.()) ?? null;
    } catch {
      token = null;
    }
    if (token) url.searchParams.set(token.param, token.value);
    else {
      const bearer = this.config.getAuthToken?.();
      if (bearer) url.searchParams.set('access_token', bearer);
    }
    return url.toString();
  }

  async connect(): Promise<void> {
    if (this.socket) this.disconnect();
    const generation = ++this.generation;
    let socket: WebSocket;
    try {
      const url = await this.buildUrl();
      if (generation !== this.generation) return;
      socket = new WebSocket(url);
    } catch {
      if (generation === this.generation) this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => this.opened();
    socket.onclose = () => this.closed();
    socket.onerror = () => undefined;
    socket.onmessage = (event) => this.received(event.data);
  }

  private opened(): void {
    this.connected = true;
    this.reconnects = 0;
    this.emit('connection', { connected: true });
    this.health = new StatusHealth(Date.now());
    clearInterval(this.healthTimer);
    this.healthTimer = setInterval(() => {
      if (this.connected && this.health.needsResubscribe(Date.now())) void this.resubscribe();
    }, HEALTH_CHECK_MS);
    if (Object.keys(this.subscribed).length) void this.resubscribe();
  }

  private closed(): void {
    this.connected = false;
    this.socket = null;
    clearInterval(this.healthTimer);
    this.rejectAll('WebSocket closed');
    this.emit('connection', { connected: false });
    this.scheduleReconnect();
  }

  private scheduleReconnect(): void {
    if (!this.autoReconnect || this.reconnects >= this.maxReconnects) return;
    clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(
      () => {
        this.reconnects += 1;
        void this.connect();
      },
      reconnectWait(this.reconnectDelay, this.reconnects),
    );
  }

  disconnect(): void {
    this.generation += 1;
    clearTimeout(this.reconnectTimer);
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      socket.onopen = socket.onclose = socket.onerror = socket.onmessage = null;
      socket.close();
    }
    this.connected = false;
    clearInterval(this.healthTimer);
    this.rejectAll('Disconnected');
  }

  private rejectAll(message: string): void {
    for (const call of this.pending.values()) {
      clearTimeout(call.timer);
      call.reject(new Error(message));
    }
    this.pending.clear();
  }

  call<T = unknown>(method: string, params?: unknown): Promise<T> {
    const socket = this.socket;
    if (!socket || socket.readyState !== WebSocket.OPEN) return Promise.reject(new Error('WebSocket not connected'));
    const id = ++this.lastId;
    return new Promise<T>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`RPC timeout: ${method}`));
      }, this.rpcTimeout);
      this.pending.set(id, { resolve: resolve as (value: unknown) => void, reject, timer });
      socket.send(JSON.stringify({ jsonrpc: '2.0', method, id, ...(params !== undefined ? { params } : {}) }));
    });
  }

  private received(data: unknown): void {
    let message: { id?: number; method?: string; params?: unknown; result?: unknown; error?: { message?: string } };
    try {
      message = JSON.parse(String(data));
    } catch {
      return;
    }
    if (typeof message !== 'object' || message === null) return;
    if (message.id !== undefined && message.id !== null) {
      const call = this.pending.get(message.id);
      if (!call) return;
      this.pending.delete(message.id);
      clearTimeout(call.timer);
      if (message.error) call.reject(new Error(String(message.error.message ?? '')));
      else call.resolve(message.result);
      return;
    }
    if (typeof message.method !== 'string') return;
    this.emit(message.method, message.params);
    const first = Array.isArray(message.params) ? message.params[0] : undefined;
    if (message.method === 'notify_status_update' && Array.isArray(message.params)) {
      this.health.seen(Date.now());
      this.emit('status_update', first);
    } else if (message.method === 'notify_klippy_ready') void this.resubscribe();
    else if (message.method === 'notify_gcode_response' && Array.isArray(message.params)) this.emit('gcode_response', first);
  }

  subscribeObjects(objects: ObjectFields): Promise<unknown> {
    this.subscribed = { ...this.subscribed, ...objects };
    return this.call('printer.objects.subscribe', { objects: this.subscribed });
  }

  private async resubscribe(): Promise<void> {
    this.health.seen(Date.now());
    await this.call('printer.objects.subscribe', { objects: this.subscribed }).catch(() => undefined);
  }

  queryObjects(objects: ObjectFields): Promise<unknown> {
    return this.call('printer.objects.query', { objects });
  }

  async listObjects(): Promise<string[]> {
    const result = await this.call<{ objects?: unknown }>('printer.objects.list');
    return Array.isArray(result?.objects) ? (result.objects as string[]) : [];
  }
}
