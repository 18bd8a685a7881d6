// More of the companion service for the printer access tests: the SSH status,
// the devices paired with the printer (approve, remove) with answers a test
// can force, and `/quorvane/ssh`, a WebSocket bridged byte for byte to a TCP
// port (the test's own sshd).
import type { IncomingMessage } from 'node:http';
import { connect } from 'node:net';
import type { Duplex } from 'node:stream';
import { WebSocketServer } from 'ws';

export interface PairedDevice {
  id: string;
  name: string;
  role: string;
  status: string;
}

export type PairRoute = 'approve' | 'remove';

type Reply = (status: number, value: unknown) => void;

export class CompanionExtras {
  // The answer of /quorvane/ssh/status; null answers 404 (a service without SSH).
  sshStatus: Record<string, unknown> | null = { listening: true, suggested_user: null };
  // Where /quorvane/ssh leads; undefined refuses the upgrade.
  sshTarget: { host: string; port: number } | undefined;
  devices: PairedDevice[] = [];
  // One forced answer for the next call of a route: {status, body}.
  readonly forced = new Map<PairRoute, { status: number; body: unknown }>();
  readonly log: { method: string; path: string; body?: unknown }[] = [];
  private readonly sockets = new WebSocketServer({ noServer: true });

  /** Answers a /quorvane/ path of an already authorised request; false when it is not one of these. */
  async handle(request: IncomingMessage, url: URL, reply: Reply): Promise<boolean> {
    const method = request.method ?? 'GET';
    if (url.pathname === '/quorvane/ssh/status' && method === 'GET') {
      if (this.sshStatus === null) reply(404, { error: 'not found' });
      else reply(200, this.sshStatus);
      return true;
    }
    if (url.pathname === '/quorvane/pair/devices' && method === 'GET') {
      this.log.push({ method, path: url.pathname });
      reply(200, { devices: this.devices });
      return true;
    }
    const match = /^\/quorvane\/pair\/([^/]+)(\/approve)?$/.exec(url.pathname);
    if (!match) return false;
    const id = decodeURIComponent(match[1]);
    const route: PairRoute = match[2] ? 'approve' : 'remove';
    if ((route === 'approve') !== (method === 'POST') || (route === 'remove' && method !== 'DELETE')) return false;
    const pieces: Buffer[] = [];
    for await (const piece of request) pieces.push(piece as Buffer);
    const body = pieces.length ? (JSON.parse(Buffer.concat(pieces).toString('utf8')) as unknown) : undefined;
    this.log.push({ method, path: url.pathname, body });
    const forced = this.forced.get(route);
    if (forced) {
      this.forced.delete(route);
      reply(forced.status, forced.body);
      return true;
    }
    const device = this.devices.find((d) => d.id === id);
    if (!device) {
      reply(404, { error: 'unknown device' });
      return true;
    }
    if (route === 'approve') Object.assign(device, { status: 'active', role: String((body as { role?: unknown })?.role ?? 'viewer') });
    else this.devices = this.devices.filter((d) => d !== device);
    reply(route === 'approve' ? 200 : 204, route === 'approve' ? device : null);
    return true;
  }

  /** Bridges an authorised upgrade of /quorvane/ssh to the SSH target. */
  bridgeSsh(request: IncomingMessage, socket: Duplex, head: Buffer): void {
    const target = this.sshTarget;
    if (!target) return void socket.end('HTTP/1.1 404 Not Found\r\n\r\n');
    this.sockets.handleUpgrade(request, socket, head, (ws) => {
      const tcp = connect(target.port, target.host);
      ws.on('message', (data, binary) => binary && tcp.write(data as Buffer));
      tcp.on('data', (data) => ws.send(data, { binary: true }));
      const end = () => {
        ws.close();
        tcp.destroy();
      };
      ws.on('close', end);
      tcp.on('close', end);
      tcp.on('error', end);
      ws.on('error', end);
    });
  }
}
