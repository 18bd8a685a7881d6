// One fake printer on its own loopback address: Moonraker on 7125, the camera
// server on 8080, the MJPEG streamer on 80 and the companion on 7200, which
// serves its own /quorvane/ paths (hello, camera, spool records) and Moonraker
// behind its paired tokens.
import { randomUUID } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { gzipSync } from 'node:zlib';
import { Camera } from './cameras.ts';
import { CompanionExtras } from './companion.ts';
import { Moonraker, type AuthMode } from './moonraker.ts';
import { serveBytes } from './timelapse.ts';
import { Toolheads } from './toolheads.ts';

export const PORTS = { moonraker: 7125, camera: 8080, streamer: 80, companion: 7200 } as const;

export interface PrinterOptions {
  host: string;
  mode: AuthMode;
  /** Serve the companion on 7200 with these paired tokens. */
  companionTokens?: string[];
  /** Milliseconds between automatic Klipper ticks; 0 leaves ticking to the test. */
  tickMs?: number;
  /** Serve Moonraker on 80 in place of 7125 (and of the streamer). */
  moonrakerOn80?: boolean;
  /** What /printer/info names the host. */
  hostname?: string;
  /** Answers of /quorvane/pair given before the usual ones. */
  pairReplies?: PairReply[];
}

/** One answer of POST /quorvane/pair, given in place of the usual one. */
export interface PairReply {
  status: number;
  body: unknown;
}

function listen(server: Server, host: string, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
}

type TokenPlace = 'bearer' | 'access_token' | 'token';

/** The token a request carries and where: the Authorization header, else `?access_token=`, else `?token=`. */
function tokenOf(request: IncomingMessage): { token: string; via: TokenPlace } | null {
  const url = new URL(request.url ?? '/', 'http://printer');
  const bearer = /^Bearer (.+)$/.exec(request.headers.authorization ?? '')?.[1];
  if (bearer) return { token: bearer, via: 'bearer' };
  for (const via of ['access_token', 'token'] as const) {
    const token = url.searchParams.get(via);
    if (token) return { token, via };
  }
  return null;
}

/**
 * A toolpath preview the companion serves for a file: 202 until it is ready,
 * then the gzipped `.pcode`, or a body served as it stands (a gzip bomb).
 */
export type CompanionPreview = ({ pcode: Uint8Array } | { body: Uint8Array }) & { readyAt: number };

export class FakePrinter {
  readonly camera = new Camera();
  readonly extras = new CompanionExtras();
  /** Previews by file path below the gcodes root; other files answer 404. */
  readonly previews = new Map<string, CompanionPreview>();
  /** Features /quorvane/hello lists; none listed when unset. */
  companionFeatures: string[] | undefined;
  readonly moonraker: Moonraker;
  /** The code /quorvane/pair accepts, and whether the owner must approve (then "pending"). */
  pairing = { code: '246810', pending: false };
  /** Answers of /quorvane/pair taken in order before the usual one. */
  pairReplies: PairReply[] = [];
  /** Bodies of /quorvane/pair, in order. */
  readonly pairRequests: unknown[] = [];
  /** The bearer tokens the companion takes: the options' paired tokens and any a test adds. */
  readonly companionTokens = new Set<string>();
  /** Every request and socket upgrade the companion received, with whether its paired token was valid. */
  readonly companionLog: { path: string; paired: boolean; via: TokenPlace | null }[] = [];
  /** The companion's spool records per slot; `spoolsFault` answers them with 403 or an empty 500. */
  companionSpools: Record<string, unknown>[] = [];
  recentSpools: Record<string, unknown>[] = [];
  spoolsFault: 403 | 500 | null = null;
  /** The companion's recordings: how the list answers, its items and the videos by id. */
  readonly recordings = { answer: 'list' as 'list' | 'forbidden' | 'missing' | 'text', items: [] as unknown[], videos: new Map<string, Buffer>() };
  readonly toolheads: Toolheads;
  private servers: Server[] = [];
  private timer: NodeJS.Timeout | undefined;

  constructor(readonly options: PrinterOptions) {
    this.moonraker = new Moonraker(options.mode);
    if (options.hostname) this.moonraker.hostname = options.hostname;
    this.pairReplies = [...(options.pairReplies ?? [])];
    this.toolheads = new Toolheads(this.moonraker.klipper);
  }

  get baseUrl(): string {
    return `http://${this.options.host}:${this.options.moonrakerOn80 ? PORTS.streamer : PORTS.moonraker}`;
  }

  private companion(tokens: Set<string>) {
    return (request: IncomingMessage, response: ServerResponse) => {
      const url = new URL(request.url ?? '/', 'http://printer');
      const carried = tokenOf(request);
      const bearer = carried?.token ?? null;
      this.companionLog.push({ path: url.pathname, paired: !!bearer && tokens.has(bearer), via: carried?.via ?? null });
      if (!url.pathname.startsWith('/quorvane/')) {
        if (bearer && tokens.has(bearer)) return void this.moonraker.handle(request, response, true);
        response.writeHead(401, { 'Content-Type': 'application/json' });
        return void response.end(JSON.stringify({ error: { code: 401, message: 'Unauthorized' } }));
      }
      const reply = (status: number, value: unknown) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      if (url.pathname === '/quorvane/hello') return reply(200, { service: 'quorvane', version: '1.4.0', paired: bearer ? tokens.has(bearer) : false, ...(this.companionFeatures ? { features: this.companionFeatures } : {}) });
      if (url.pathname === '/quorvane/pair' && request.method === 'POST') return void this.pair(request, tokens, reply);
      if (!bearer || !tokens.has(bearer)) return reply(401, { error: 'unauthorized' });
      if (this.extras.handles(request, url)) return void this.extras.serve(request, url, reply);
      if (url.pathname.startsWith('/quorvane/preview/')) {
        const preview = this.previews.get(decodeURIComponent(url.pathname.slice('/quorvane/preview/'.length)));
        if (!preview) return reply(404, { error: 'no such file' });
        if (Date.now() < preview.readyAt) return reply(202, { status: 'preparing' });
        response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        return void response.end('body' in preview ? preview.body : gzipSync(preview.pcode));
      }
      if (url.pathname === '/quorvane/camera/snapshot') {
        request.url = '/webcam/?action=snapshot';
        return this.camera.streamer(request, response);
      }
      if (url.pathname === '/quorvane/camera/stream') {
        request.url = '/webcam/?action=stream';
        return this.camera.streamer(request, response);
      }
      const spools = /^\/quorvane\/spools(?:\/(recent|\d+))?$/.exec(url.pathname);
      if (spools) return void this.spools(request, response, spools[1] ?? null, Number(url.searchParams.get('n') ?? 4));
      if (url.pathname === '/quorvane/recordings') {
        const { answer, items } = this.recordings;
        if (answer === 'forbidden') return reply(403, { error: 'forbidden' });
        if (answer === 'missing') return reply(404, { error: 'not found' });
        if (answer === 'text') {
          response.writeHead(200, { 'Content-Type': 'text/plain' });
          return void response.end('recordings are warming up');
        }
        return reply(200, items);
      }
      const video = /^\/quorvane\/recordings\/([^/]+)\/timelapse\.mp4$/.exec(url.pathname);
      const bytes = video ? this.recordings.videos.get(decodeURIComponent(video[1]!)) : undefined;
      if (bytes) return serveBytes(request, response, bytes, 'video/mp4');
      void this.toolheads.handle(request.method ?? 'GET', url.pathname, request).then((answer) => (answer ? reply(...answer) : reply(404, { error: 'not found' })));
    };
  }

  private async pair(request: IncomingMessage, tokens: Set<string>, reply: (status: number, value: unknown) => void): Promise<void> {
    const pieces: Buffer[] = [];
    for await (const piece of request) pieces.push(piece as Buffer);
    let body: { code?: unknown } = {};
    try {
      body = JSON.parse(Buffer.concat(pieces).toString('utf8'));
    } catch {
      // Answered as a wrong code below.
    }
    this.pairRequests.push(body);
    const scripted = this.pairReplies.shift();
    if (scripted) return reply(scripted.status, scripted.body);
    if (body.code !== this.pairing.code) return reply(403, { error: 'wrong' });
    const token = randomUUID();
    tokens.add(token);
    reply(200, this.pairing.pending ? { token, status: 'pending' } : { token });
  }

  private async spools(request: IncomingMessage, response: ServerResponse, which: string | null, count: number): Promise<void> {
    if (this.spoolsFault === 403) {
      response.writeHead(403, { 'Content-Type': 'application/json' });
      return void response.end(JSON.stringify({ error: 'forbidden' }));
    }
    if (this.spoolsFault === 500) {
      response.writeHead(500);
      return void response.end();
    }
    const reply = (value: unknown) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(value));
    };
    if (which === null) return reply({ slots: this.companionSpools });
    if (which === 'recent') return reply({ recent: this.recentSpools.slice(0, count) });
    const pieces: Buffer[] = [];
    for await (const piece of request) pieces.push(piece as Buffer);
    const slot = Number(which);
    const body = JSON.parse(Buffer.concat(pieces).toString('utf8') || '{}') as Record<string, unknown>;
    this.companionSpools = [...this.companionSpools.filter((item) => item.slot !== slot), { ...body, slot }];
    reply({ ok: true });
  }

  async start(): Promise<void> {
    const host = this.options.host;
    const api = createServer((request, response) => void this.moonraker.handle(request, response));
    api.on('upgrade', (request, socket, head) => this.moonraker.upgrade(request, socket, head));
    const servers: [Server, number][] = [
      [api, this.options.moonrakerOn80 ? PORTS.streamer : PORTS.moonraker],
      [createServer((request, response) => this.camera.server(request, response)), PORTS.camera],
    ];
    if (!this.options.moonrakerOn80) servers.push([createServer((request, response) => this.camera.streamer(request, response)), PORTS.streamer]);
    if (this.options.companionTokens) {
      const tokens = this.companionTokens;
      for (const token of this.options.companionTokens) tokens.add(token);
      const companion = createServer(this.companion(tokens));
      companion.on('upgrade', (request, socket, head) => {
        const carried = tokenOf(request);
        const token = carried?.token ?? null;
        this.companionLog.push({ path: new URL(request.url ?? '/', 'http://printer').pathname, paired: !!token && tokens.has(token), via: carried?.via ?? null });
        if (!token || !tokens.has(token)) socket.end('HTTP/1.1 401 Unauthorized\r\n\r\n');
        else if (new URL(request.url ?? '/', 'http://printer').pathname === '/quorvane/ssh') this.extras.bridgeSsh(request, socket, head);
        else this.moonraker.upgrade(request, socket, head, true);
      });
      servers.push([companion, PORTS.companion]);
    }
    for (const [server, port] of servers) {
      await listen(server, host, port);
      this.servers.push(server);
    }
    if (this.options.tickMs) this.timer = setInterval(() => this.moonraker.klipper.tick(this.options.tickMs! / 1000), this.options.tickMs);
  }

  async stop(): Promise<void> {
    clearInterval(this.timer);
    this.moonraker.dropSockets();
    await Promise.all(
      this.servers.map(
        (server) =>
          new Promise<void>((resolve) => {
            server.closeAllConnections();
            server.close(() => resolve());
          }),
      ),
    );
    this.servers = [];
  }
}
