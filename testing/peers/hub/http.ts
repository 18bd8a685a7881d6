// The small HTTP toolkit of the hub fake: a route table per server, a shared
// request log that tests read, and JSON answers.
import type { IncomingMessage, ServerResponse } from 'node:http';

export interface LogEntry {
  server: string;
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  bytes: number;
  json?: unknown;
  status?: number;
}

export type Handler = (request: IncomingMessage, response: ServerResponse, match: RegExpMatchArray, entry: LogEntry) => void | Promise<void>;

interface Route {
  method: string;
  pattern: RegExp;
  handler: Handler;
}

export class Routes {
  private routes: Route[] = [];

  constructor(
    private readonly server: string,
    private readonly log: LogEntry[],
  ) {}

  add(method: string, pattern: RegExp, handler: Handler): void {
    this.routes.push({ method, pattern, handler });
  }

  // The request listener: logs the request, runs the first matching route, else 404.
  listener = (request: IncomingMessage, response: ServerResponse): void => {
    const url = new URL(request.url ?? '/', 'https://fake.invalid');
    const entry: LogEntry = { server: this.server, method: request.method ?? '', path: url.pathname + url.search, headers: request.headers, bytes: 0 };
    this.log.push(entry);
    response.on('finish', () => (entry.status = response.statusCode));
    for (const route of this.routes) {
      const match = url.pathname.match(route.pattern);
      if (match && route.method === request.method) {
        Promise.resolve(route.handler(request, response, match, entry)).catch((error: Error) => {
          if (!response.headersSent) sendJson(response, 500, { error: error.message });
        });
        return;
      }
    }
    sendJson(response, 404, { error: 'not found' });
  };
}

export function sendJson(response: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  response.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  response.end(text);
}

export async function readBody(request: IncomingMessage, entry: LogEntry): Promise<Buffer> {
  const pieces: Buffer[] = [];
  for await (const piece of request) pieces.push(piece as Buffer);
  const body = Buffer.concat(pieces);
  entry.bytes = body.length;
  return body;
}

// The JSON body, kept in the log; undefined when it does not parse.
export async function readJson(request: IncomingMessage, entry: LogEntry): Promise<unknown> {
  const text = (await readBody(request, entry)).toString('utf8');
  try {
    entry.json = JSON.parse(text);
  } catch {
    entry.json = undefined;
  }
  return entry.json;
}

// One scripted answer to the next call of a route, for replies a real hub
// would not give (malformed bodies, odd statuses); `stallMs` holds the
// answer back that long first, `held` until `release(route)`; `endless`
// repeats the body until the client goes away (a hub that never stops
// answering).
export interface ScriptedReply {
  status: number;
  body: string;
  stallMs?: number;
  held?: boolean;
  endless?: boolean;
}

export class Scripts<Route extends string> {
  private readonly next = new Map<Route, ScriptedReply>();
  private readonly holding = new Map<Route, () => void>();

  set(route: Route, reply: ScriptedReply): void {
    this.next.set(route, reply);
  }

  // Sends the scripted answer of `route`, if any, once.
  answer(route: Route, response: ServerResponse): boolean {
    const reply = this.next.get(route);
    if (!reply) return false;
    this.next.delete(route);
    const send = () => {
      if (response.destroyed) return;
      response.writeHead(reply.status, { 'content-type': 'application/json' });
      if (reply.endless) endlessly(response, Buffer.from(reply.body.repeat(Math.ceil(65536 / Math.max(1, reply.body.length)))));
      else response.end(reply.body);
    };
    if (reply.held) this.holding.set(route, send);
    else if (reply.stallMs) setTimeout(send, reply.stallMs);
    else send();
    return true;
  }

  // Sends the held answer of `route`, if one waits, and drops a scripted
  // answer no call has taken yet.
  release(route: Route): void {
    this.next.delete(route);
    this.holding.get(route)?.();
    this.holding.delete(route);
  }
}

// Writes `piece` again and again, as fast as the client reads, until it goes.
function endlessly(response: ServerResponse, piece: Buffer): void {
  const pump = () => {
    while (!response.destroyed && response.write(piece));
    if (!response.destroyed) response.once('drain', pump);
  };
  pump();
}

// Holds answers back while closed: a test closes it to see the page wait,
// then opens it and every held answer goes out.
export class Gate {
  private closed = false;
  private readonly waiting: (() => void)[] = [];

  close(): void {
    this.closed = true;
  }

  open(): void {
    this.closed = false;
    for (const go of this.waiting.splice(0)) go();
  }

  async pass(): Promise<void> {
    if (this.closed) await new Promise<void>((go) => this.waiting.push(go));
  }
}
