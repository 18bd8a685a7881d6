// One fake printer on its own loopback address: Moonraker on 7125, the camera
// server on 8080, the MJPEG streamer on 80 and the companion on 7200, which
// serves its own /quorvane/ paths and Moonraker behind its paired tokens.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { Camera } from './cameras.ts';
import { Moonraker, type AuthMode } from './moonraker.ts';
import { Toolheads } from './toolheads.ts';

export const PORTS = { moonraker: 7125, camera: 8080, streamer: 80, companion: 7200 } as const;

export interface PrinterOptions {
  host: string;
  mode: AuthMode;
  /** Serve the companion on 7200 with these paired tokens. */
  companionTokens?: string[];
  /** Milliseconds between automatic Klipper ticks; 0 leaves ticking to the test. */
  tickMs?: number;
}

function listen(server: Server, host: string, port: number): Promise<void> {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
}

function pairedToken(request: IncomingMessage): string | null {
  const url = new URL(request.url ?? '/', 'http://printer');
  return /^Bearer (.+)$/.exec(request.headers.authorization ?? '')?.[1] ?? url.searchParams.get('access_token') ?? url.searchParams.get('token');
}

export class FakePrinter {
  readonly camera = new Camera();
  readonly moonraker: Moonraker;
  readonly toolheads: Toolheads;
  private servers: Server[] = [];
  private timer: NodeJS.Timeout | undefined;

  constructor(readonly options: PrinterOptions) {
    this.moonraker = new Moonraker(options.mode);
    this.toolheads = new Toolheads(this.moonraker.klipper);
  }

  get baseUrl(): string {
    return `http://${this.options.host}:${PORTS.moonraker}`;
  }

  private companion(tokens: Set<string>) {
    return (request: IncomingMessage, response: ServerResponse) => {
      const url = new URL(request.url ?? '/', 'http://printer');
      const bearer = pairedToken(request);
      if (!url.pathname.startsWith('/quorvane/')) {
        if (bearer && tokens.has(bearer)) return void this.moonraker.handle(request, response, true);
        response.writeHead(401, { 'Content-Type': 'application/json' });
        return void response.end(JSON.stringify({ error: { code: 401, message: 'Unauthorized' } }));
      }
      const reply = (status: number, value: unknown) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      if (url.pathname === '/quorvane/hello') return reply(200, { service: 'quorvane', version: '1.4.0', paired: bearer ? tokens.has(bearer) : false });
      if (!bearer || !tokens.has(bearer)) return reply(401, { error: 'unauthorized' });
      if (url.pathname === '/quorvane/camera/snapshot') {
        request.url = '/webcam/?action=snapshot';
        return this.camera.streamer(request, response);
      }
      if (url.pathname === '/quorvane/camera/stream') {
        request.url = '/webcam/?action=stream';
        return this.camera.streamer(request, response);
      }
      void this.toolheads.handle(request.method ?? 'GET', url.pathname, request).then((answer) => (answer ? reply(...answer) : reply(404, { error: 'not found' })));
    };
  }

  async start(): Promise<void> {
    const host = this.options.host;
    const api = createServer((request, response) => void this.moonraker.handle(request, response));
    api.on('upgrade', (request, socket, head) => this.moonraker.upgrade(request, socket, head));
    const servers: [Server, number][] = [
      [api, PORTS.moonraker],
      [createServer((request, response) => this.camera.server(request, response)), PORTS.camera],
      [createServer((request, response) => this.camera.streamer(request, response)), PORTS.streamer],
    ];
    if (this.options.companionTokens) {
      const tokens = new Set(this.options.companionTokens);
      const companion = createServer(this.companion(tokens));
      companion.on('upgrade', (request, socket, head) => {
        const token = pairedToken(request);
        if (token && tokens.has(token)) this.moonraker.upgrade(request, socket, head, true);
        else socket.end('HTTP/1.1 401 Unauthorized\r\n\r\n');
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
