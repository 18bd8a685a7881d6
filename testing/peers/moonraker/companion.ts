// More of the companion service for the printer access tests: the SSH status,
// the devices paired with the printer (approve, remove) with answers a test
// can force, `/quorvane/ssh`, a WebSocket bridged byte for byte to a TCP
// port (the test's own sshd), and the Klipper module catalogue with installs.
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

export interface CatalogueModule {
  id: string;
  name: string;
  version: string;
  summary: string;
  /** Files the module writes; a template file holding machine values is left alone once present. */
  files: { file: string; template?: boolean }[];
}

/** The module catalogue: its access and gate, what is installed at which version, and forced install answers. */
export class KlipperModules {
  modules: CatalogueModule[] = [
    { id: 'auto_purge', name: 'Auto purge', version: '1.2.0', summary: 'Purges the nozzle before a print', files: [{ file: 'auto_purge.py' }, { file: 'auto_purge.cfg', template: true }] },
    { id: 'chamber_fan', name: 'Chamber fan', version: '0.4.1', summary: 'Drives the chamber fan by temperature', files: [{ file: 'chamber_fan.py' }] },
  ];
  access = { verified: true, host: 'kiosk.local' };
  gate: { state: string; printer_state?: string } = { state: 'ready', printer_state: 'standby' };
  /** Installed version per file. */
  readonly installed = new Map<string, string>();
  /** One forced answer for the next install: {status, body}. */
  forcedInstall: { status: number; body: unknown } | null = null;
  readonly installs: unknown[] = [];

  handles(request: IncomingMessage, url: URL): boolean {
    return (url.pathname === '/quorvane/klipper-modules' && request.method === 'GET') || (url.pathname === '/quorvane/klipper-modules/install' && request.method === 'POST');
  }

  async serve(request: IncomingMessage, url: URL, reply: Reply): Promise<void> {
    if (url.pathname === '/quorvane/klipper-modules') {
      const modules = this.modules.map(({ id, name, version, summary }) => ({ id, name, version, summary }));
      return reply(200, { modules, access: this.access, gate: this.gate });
    }
    const pieces: Buffer[] = [];
    for await (const piece of request) pieces.push(piece as Buffer);
    const body = JSON.parse(Buffer.concat(pieces).toString('utf8') || '{}') as { ids?: unknown };
    this.installs.push(body);
    const forced = this.forcedInstall;
    if (forced) {
      this.forcedInstall = null;
      return reply(forced.status, forced.body);
    }
    if (!this.access.verified) return reply(403, { error: 'board access not verified' });
    if (this.gate.state !== 'ready') return reply(409, { error: `printer is ${this.gate.printer_state ?? 'busy'}` });
    const ids = Array.isArray(body.ids) ? body.ids : [];
    const installed = this.modules
      .filter((module) => ids.includes(module.id))
      .map((module) => ({
        id: module.id,
        files: module.files.map(({ file, template }) => {
          const before = this.installed.get(file);
          this.installed.set(file, module.version);
          const outcome = before === undefined ? 'installed' : template ? 'skipped_template' : before === module.version ? 'unchanged' : 'updated';
          return { file, outcome };
        }),
      }));
    reply(200, { installed });
  }
}

export class CompanionExtras {
  // The answer of /quorvane/ssh/status; null answers 404 (a service without SSH).
  sshStatus: Record<string, unknown> | null = { listening: true, suggested_user: null };
  // Where /quorvane/ssh leads; undefined refuses the upgrade.
  sshTarget: { host: string; port: number } | undefined;
  devices: PairedDevice[] = [];
  // One forced answer for the next call of a route: {status, body}.
  readonly forced = new Map<PairRoute, { status: number; body: unknown }>();
  readonly log: { method: string; path: string; body?: unknown }[] = [];
  readonly klipperModules = new KlipperModules();
  private readonly sockets = new WebSocketServer({ noServer: true });

  private route(request: IncomingMessage, url: URL): { kind: 'status' } | { kind: 'list' } | { kind: PairRoute; id: string } | null {
    const method = request.method ?? 'GET';
    if (url.pathname === '/quorvane/ssh/status' && method === 'GET') return { kind: 'status' };
    if (url.pathname === '/quorvane/pair/devices' && method === 'GET') return { kind: 'list' };
    const match = /^\/quorvane\/pair\/([^/]+)(\/approve)?$/.exec(url.pathname);
    if (!match) return null;
    if (match[2] && method === 'POST') return { kind: 'approve', id: decodeURIComponent(match[1]) };
    if (!match[2] && method === 'DELETE') return { kind: 'remove', id: decodeURIComponent(match[1]) };
    return null;
  }

  /** Whether an already authorised request is one of these paths. */
  handles(request: IncomingMessage, url: URL): boolean {
    return this.route(request, url) !== null || this.klipperModules.handles(request, url);
  }

  async serve(request: IncomingMessage, url: URL, reply: Reply): Promise<void> {
    if (this.klipperModules.handles(request, url)) return this.klipperModules.serve(request, url, reply);
    const route = this.route(request, url);
    const method = request.method ?? 'GET';
    if (!route) return reply(404, { error: 'not found' });
    if (route.kind === 'status') return this.sshStatus === null ? reply(404, { error: 'not found' }) : reply(200, this.sshStatus);
    if (route.kind === 'list') {
      this.log.push({ method, path: url.pathname });
      return reply(200, { devices: this.devices });
    }
    const pieces: Buffer[] = [];
    for await (const piece of request) pieces.push(piece as Buffer);
    const body = pieces.length ? (JSON.parse(Buffer.concat(pieces).toString('utf8')) as unknown) : undefined;
    this.log.push({ method, path: url.pathname, body });
    const forced = this.forced.get(route.kind);
    if (forced) {
      this.forced.delete(route.kind);
      return reply(forced.status, forced.body);
    }
    const device = this.devices.find((d) => d.id === route.id);
    if (!device) return reply(404, { error: 'unknown device' });
    if (route.kind === 'approve') {
      Object.assign(device, { status: 'active', role: String((body as { role?: unknown })?.role ?? 'viewer') });
      return reply(200, device);
    }
    this.devices = this.devices.filter((d) => d !== device);
    reply(204, null);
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
