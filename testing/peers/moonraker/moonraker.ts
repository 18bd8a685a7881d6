// The fake Moonraker of one printer: HTTP API answering `{result}` or
// `{error: {code, message}}` and the JSON-RPC socket at /websocket, over the
// scripted Klipper. Auth modes: "open" (no credentials), "apiKey" (X-Api-Key
// or a one-shot token) and "account" (a bearer token from /access/login).
import { randomBytes, randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import { FileReads } from './fileReads.ts';
import { fileSize, GcodeError, Klipper, type Fields } from './klipper.ts';
import { Timelapse } from './timelapse.ts';

export type AuthMode = 'open' | 'apiKey' | 'account';

export interface Faults {
  /** The next n HTTP requests answer this status, with `message` as the error's text. */
  status?: { code: number; count: number; message?: string };
  /** Requests to this path answer this status with a JSON error until the faults change. */
  refuse?: { path: string; code: number; message: string };
  /** Every HTTP request and socket upgrade answers this status, open sockets close, until the faults change. */
  failAll?: { code: number; message: string };
  /** Requests and socket calls get no answer while true. */
  stall?: boolean;
  /** Refused G-code answers a bare "Unknown" (the "!!" line only in the store). */
  bareUnknown?: boolean;
  /** File downloads ignore `Range` and answer the whole file with 200. */
  rangeAs200?: boolean;
}

export interface Call {
  method: string;
  path: string;
  body: unknown;
  /** When the whole request had arrived, ms since the epoch. */
  at: number;
}

class RangedBody {
  constructor(
    readonly body: Buffer,
    readonly range: string,
  ) {}
}

class HttpError extends Error {
  constructor(
    readonly code: number,
    message: string,
  ) {
    super(message);
  }
}

interface Client {
  socket: WebSocket;
  subscription: Record<string, string[] | null>;
  sent: Record<string, Fields>;
}

function pick(fields: Fields, wanted: string[] | null): Fields {
  if (!wanted) return { ...fields };
  return Object.fromEntries(wanted.filter((key) => key in fields).map((key) => [key, fields[key]]));
}

function diff(before: Fields, after: Fields): Fields | null {
  const changed: Fields = {};
  for (const [key, value] of Object.entries(after))
    if (JSON.stringify(before[key]) !== JSON.stringify(value)) changed[key] = value;
  return Object.keys(changed).length ? changed : null;
}

async function bodyOf(request: IncomingMessage): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks);
}

export class Moonraker {
  readonly klipper = new Klipper();
  readonly apiKey = randomBytes(16).toString('hex');
  readonly users = new Map<string, string>([['admin', 'printer-pass']]);
  /** What /printer/info names the host. */
  hostname = 'kelvora-printer';
  private currentFaults: Faults = {};
  private held = new Set<ServerResponse>();
  /** Every HTTP call and socket request received. */
  calls: Call[] = [];
  /** Arrival log of the HTTP requests, and delayed or held file reads. */
  readonly fileReads = new FileReads();
  announcements: Fields[] = [
    {
      entry_id: 'kelvora/issue/1',
      url: 'http://127.0.0.1/announcement/1',
      title: 'Moonraker update available',
      description: 'A new Moonraker release fixes the job queue.',
      priority: 'normal',
      date: 1765000000,
      dismissed: false,
      date_dismissed: null,
      dismiss_wake: null,
      source: 'moonraker',
      feed: 'moonraker',
    },
  ];
  webcams: Fields[] = [];
  /** Spoolman's spools behind the proxy; null when Spoolman is not connected. */
  spools: Fields[] | null = null;
  activeSpool: number | null = null;
  queuedJobs: Fields[] = [];
  queueState = 'ready';
  /** The update manager's components, as `version_info`. */
  versionInfo: Record<string, Fields> = {
    klipper: { version: 'v0.12.0-300', remote_version: 'v0.12.0-310', full_version_string: 'v0.12.0-300-g1a2b3c', commits_behind: [{}, {}], configured_type: 'git_repo', is_valid: true, is_dirty: false },
    moonraker: { version: 'v0.9.3-12', remote_version: 'v0.9.3-12', full_version_string: 'v0.9.3-12-gabcdef', commits_behind: [], is_valid: true, is_dirty: false },
    mainsail: { version: 'v2.12.0', remote_version: 'v2.13.0', configured_type: 'web', is_valid: true },
    crowsnest: { version: 'v4.1.0', remote_version: 'v4.1.0', commits_behind: [], is_valid: true, is_dirty: true },
  };
  /** Update requests received (component, or "full"). */
  updates: string[] = [];
  /** Services restarted through /machine/services/restart. */
  services: string[] = [];
  /** /machine/services/restart answers 500. */
  serviceRestartRefused = false;
  /** Power devices; null answers 404, as without the power component. */
  powerDevices: Fields[] | null = [
    { device: 'printer', status: 'on', locked_while_printing: true, type: 'gpio' },
    { device: 'chamber_light', status: 'off', locked_while_printing: false, type: 'tasmota' },
    { device: 'dryer', status: 'on', locked_while_printing: false, type: 'homeassistant' },
  ];
  /** The temperature store answers 404, as with the component left out. */
  temperatureStoreMissing = false;
  readonly timelapse = new Timelapse();
  private tokens = new Set<string>();
  private refreshTokens = new Map<string, string>();
  private oneshots = new Set<string>();
  private clients = new Set<Client>();
  private wss = new WebSocketServer({ noServer: true });

  constructor(readonly mode: AuthMode) {
    this.klipper.onChange(() => this.publish());
    this.klipper.onNotify((method, params) => this.broadcast(method, params));
  }

  private authorized(request: IncomingMessage, url: URL): boolean {
    const bearer = /^Bearer (.+)$/.exec(request.headers.authorization ?? '')?.[1];
    const query = url.searchParams.get('access_token') ?? url.searchParams.get('token');
    const token = bearer ?? query ?? undefined;
    if (this.mode === 'open') return true;
    if (query && this.oneshots.delete(query)) return true;
    if (this.mode === 'apiKey') return request.headers['x-api-key'] === this.apiKey;
    return token !== undefined && this.tokens.has(token);
  }

  /** Issues a session as /access/login does (for tests that skip the form). */
  login(username: string, password: string): { token: string; refresh_token: string } {
    if (this.users.get(username) !== password) throw new HttpError(401, 'Invalid Password');
    const token = randomUUID();
    const refresh = randomUUID();
    this.tokens.add(token);
    this.refreshTokens.set(refresh, username);
    return { token, refresh_token: refresh };
  }

  get faults(): Faults {
    return this.currentFaults;
  }

  /** Replaces the faults; ending a stall drops the requests it held. */
  set faults(faults: Faults) {
    this.currentFaults = faults;
    if (faults.failAll) this.dropSockets();
    if (faults.stall) return;
    for (const response of this.held) response.destroy();
    this.held.clear();
  }

  /** Answers one HTTP request; `trusted` when the companion has already checked a paired token. */
  async handle(request: IncomingMessage, response: ServerResponse, trusted = false): Promise<void> {
    const url = new URL(request.url ?? '/', 'http://printer');
    const raw = await bodyOf(request);
    const json = request.headers['content-type']?.includes('application/json') && raw.length ? JSON.parse(raw.toString('utf8')) : {};
    this.calls.push({ method: request.method ?? 'GET', path: url.pathname + url.search, body: json, at: Date.now() });
    if (this.fileReads.arrive(request.method ?? 'GET', url.pathname + url.search, response)) await this.fileReads.answerable();
    if (this.faults.stall) {
      this.held.add(response);
      return;
    }
    const send = (status: number, value: unknown, type = 'application/json') => {
      response.writeHead(status, { 'Content-Type': type });
      response.end(type === 'application/json' ? JSON.stringify(value) : (value as Buffer));
    };
    const failure = this.faults.failAll;
    if (failure) return send(failure.code, { error: { code: failure.code, message: failure.message } });
    const refusal = this.faults.refuse;
    if (refusal && refusal.path === url.pathname) return send(refusal.code, { error: { code: refusal.code, message: refusal.message } });
    const fault = this.faults.status;
    if (fault && fault.count > 0) {
      fault.count -= 1;
      return send(fault.code, { error: { code: fault.code, message: fault.message ?? 'Service Unavailable' } });
    }
    try {
      const open = url.pathname.startsWith('/access/') && url.pathname !== '/access/oneshot_token';
      if (!open && !trusted && !this.authorized(request, url)) throw new HttpError(401, 'Unauthorized');
      if (await this.timelapse.handle(request.method ?? 'GET', url, request, response, json)) return;
      const result = await this.route(request.method ?? 'GET', url, json, raw, request);
      if (result instanceof RangedBody) {
        response.writeHead(206, { 'Content-Type': 'application/octet-stream', 'Content-Length': result.body.length, 'Content-Range': result.range });
        return void response.end(result.body);
      }
      if (result instanceof Buffer) {
        response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': result.length });
        return void response.end(result);
      }
      send(200, { result });
    } catch (error) {
      if (error instanceof HttpError) return send(error.code, { error: { code: error.code, message: error.message } });
      if (error instanceof GcodeError) {
        const message = this.faults.bareUnknown ? 'Unknown' : error.message;
        return send(400, { error: { code: 400, message } });
      }
      send(500, { error: { code: 500, message: String(error) } });
    }
  }

  private power(): Fields[] {
    if (!this.powerDevices) throw new HttpError(404, 'Not Found');
    return this.powerDevices;
  }

  private powerDevice(name: string): Fields {
    const device = this.power().find((item) => item.device === name);
    if (!device) throw new HttpError(404, `Device ${name} not found`);
    return device;
  }

  private fileList(root: string): Fields[] {
    return [...this.klipper.files]
      .filter(([key]) => key.startsWith(`${root}/`))
      .map(([key, file]) => ({ path: key.slice(root.length + 1), modified: file.modified, size: fileSize(file), permissions: 'rw' }));
  }

  private script(script: string): string {
    this.klipper.runScript(script);
    return 'ok';
  }

  private action(run: () => void): string {
    run();
    return 'ok';
  }

  private queueStatus(): Fields {
    const now = this.klipper.now();
    return { queued_jobs: this.queuedJobs.map((job) => ({ ...job, time_in_queue: now - Number(job.time_added) })), queue_state: this.queueState };
  }

  private async route(method: string, url: URL, body: Fields, raw: Buffer, request: IncomingMessage): Promise<unknown> {
    const k = this.klipper;
    const path = url.pathname;
    const query = url.searchParams;
    const key = `${method} ${path}`;
    switch (key) {
      case 'GET /server/info':
        return {
          klippy_connected: k.state !== 'disconnected',
          klippy_state: k.state,
          components: ['database', 'file_manager', 'history', 'announcements', 'webcam', 'job_queue', 'update_manager', ...(this.timelapse.installed ? ['timelapse'] : []), ...(this.spools === null ? [] : ['spoolman'])],
          failed_components: [],
          registered_directories: ['config', 'gcodes', 'logs'],
          warnings: [],
          websocket_count: this.clients.size,
          moonraker_version: 'v0.9.3-12',
          api_version: [1, 5, 0],
          api_version_string: '1.5.0',
        };
      case 'GET /printer/info':
        return {
          state: k.state,
          state_message: k.objects.webhooks!.state_message,
          hostname: this.hostname,
          klipper_path: '/home/pi/klipper',
          software_version: 'v0.12.0-300',
        };
      case 'GET /machine/system_info':
        return {
          system_info: {
            cpu_info: { cpu_count: 4, processor: 'aarch64', model: 'Raspberry Pi 4 Model B Rev 1.4' },
            distribution: { name: 'Debian GNU/Linux 12' },
            sd_info: { capacity: '29.7 GiB' },
            machine_name: 'Kelvora K1',
          },
        };
      case 'GET /machine/proc_stats':
        return {
          moonraker_stats: [],
          throttled_state: { bits: 0, flags: [] },
          cpu_temp: 45.2,
          system_cpu_usage: { cpu: 23.5, cpu0: 30.1, cpu1: 12.4, cpu2: 65.2, cpu3: 8.9 },
          system_uptime: 21 * 86400 + 2 * 3600,
          system_memory: { total: 4000000, available: 3000000, used: 1572864 },
          websocket_connections: this.clients.size,
        };
      case 'GET /printer/objects/list':
        return { objects: Object.keys(k.objects) };
      case 'GET /printer/objects/query': {
        const status: Record<string, Fields> = {};
        for (const [name, fields] of query) {
          const object = k.objects[name];
          if (object) status[name] = pick(object, fields ? fields.split(',') : null);
        }
        return { eventtime: k.now(), status };
      }
      case 'POST /printer/gcode/script':
        return this.script(String(body.script ?? query.get('script') ?? ''));
      case 'GET /printer/gcode/help':
        return Object.fromEntries(k.helpCommands.map((command) => [command, `Run ${command}`]));
      case 'POST /printer/emergency_stop':
        return this.action(() => k.shutdown('Shutdown due to webhooks request'));
      case 'POST /printer/firmware_restart':
        return this.script('FIRMWARE_RESTART');
      case 'POST /printer/restart':
        return this.script('RESTART');
      case 'POST /printer/print/start':
        return this.action(() => k.startPrint(String(body.filename ?? query.get('filename') ?? '')));
      case 'POST /printer/print/pause':
        return this.action(() => k.pause());
      case 'POST /printer/print/resume':
        return this.action(() => k.resume());
      case 'POST /printer/print/cancel':
        return this.action(() => k.cancel());
      case 'GET /printer/query_endstops/status':
        return { x: 'open', y: 'open', z: 'TRIGGERED' };
      case 'GET /server/gcode_store': {
        const count = Number(query.get('count') ?? 100);
        return { gcode_store: k.store.slice(-count) };
      }
      case 'GET /server/temperature_store': {
        if (this.temperatureStoreMissing) throw new HttpError(404, 'Not Found');
        const store: Record<string, Fields> = {};
        for (const [name, fields] of Object.entries(k.objects))
          if (typeof fields.temperature === 'number') {
            const past = k.temperatureHistory.get(name) ?? { temperatures: [], targets: [], powers: [] };
            store[name] = {
              temperatures: [...past.temperatures, fields.temperature],
              targets: [...past.targets, fields.target ?? 0],
              powers: [...past.powers, fields.power ?? 0],
            };
          }
        return store;
      }
      case 'GET /server/announcements/list':
        return { entries: this.announcements, feeds: ['moonraker', 'klipper'] };
      case 'POST /server/announcements/dismiss': {
        const entry = this.announcements.find((item) => item.entry_id === (body.entry_id ?? query.get('entry_id')));
        if (!entry) throw new HttpError(404, `No entry matching entry_id '${String(body.entry_id)}'`);
        entry.dismissed = true;
        entry.date_dismissed = k.now();
        this.broadcast('notify_announcement_dismissed', [{ entry_id: entry.entry_id }]);
        return { entry_id: entry.entry_id };
      }
      case 'GET /server/webcams/list':
        return { webcams: this.webcams };
      case 'POST /server/webcams/item': {
        const webcam = { ...body };
        this.webcams = [...this.webcams.filter((item) => item.name !== webcam.name), webcam];
        return { webcam };
      }
      case 'DELETE /server/webcams/item': {
        const webcam = this.webcams.find((item) => item.name === query.get('name'));
        if (!webcam) throw new HttpError(404, `Webcam not found: ${query.get('name')}`);
        this.webcams = this.webcams.filter((item) => item !== webcam);
        return { webcam };
      }
      case 'GET /server/history/list':
      {
        const since = Number(query.get('since') ?? 0);
        const jobs = k.history.filter((job) => Number(job.start_time) >= since);
        return { count: jobs.length, jobs: jobs.slice(0, Number(query.get('limit') ?? 50)) };
      }
      case 'GET /server/history/job': {
        const job = k.history.find((item) => item.job_id === query.get('uid'));
        if (!job) throw new HttpError(404, `Invalid job uid: ${query.get('uid')}`);
        return { job };
      }
      case 'DELETE /server/history/job': {
        const before = k.history.length;
        k.history = k.history.filter((item) => item.job_id !== query.get('uid'));
        if (k.history.length === before) throw new HttpError(404, `Invalid job uid: ${query.get('uid')}`);
        return { deleted_jobs: [query.get('uid')] };
      }
      case 'GET /server/history/totals': {
        const sum = (field: string) => k.history.reduce((total, job) => total + Number(job[field] ?? 0), 0);
        return {
          job_totals: {
            total_jobs: k.history.length,
            total_time: sum('total_duration'),
            total_print_time: sum('print_duration'),
            total_filament_used: sum('filament_used'),
            longest_job: Math.max(0, ...k.history.map((job) => Number(job.total_duration))),
            longest_print: Math.max(0, ...k.history.map((job) => Number(job.print_duration))),
          },
        };
      }
      case 'GET /server/job_queue/status':
        return this.queueStatus();
      case 'POST /server/job_queue/start':
        this.queueState = 'loading';
        return this.queueStatus();
      case 'POST /server/job_queue/pause':
        this.queueState = 'paused';
        return this.queueStatus();
      case 'POST /server/job_queue/job': {
        const names = Array.isArray(body.filenames) ? body.filenames.map(String) : String(body.filenames ?? query.get('filenames') ?? '').split(',').filter(Boolean);
        for (const filename of names) {
          if (!k.files.has(`gcodes/${filename}`)) throw new HttpError(400, `File not found: ${filename}`);
          this.queuedJobs.push({ filename, job_id: randomUUID().slice(0, 12), time_added: k.now() });
        }
        return this.queueStatus();
      }
      case 'DELETE /server/job_queue/job': {
        const ids = (query.get('job_ids') ?? '').split(',');
        if (query.get('all') === 'true') this.queuedJobs = [];
        else {
          const missing = ids.filter((id) => !this.queuedJobs.some((job) => job.job_id === id));
          if (missing.length) throw new HttpError(400, `Invalid job ids: ${missing.join(', ')}`);
          this.queuedJobs = this.queuedJobs.filter((job) => !ids.includes(String(job.job_id)));
        }
        return this.queueStatus();
      }
      case 'GET /server/spoolman/status':
        return { spoolman_connected: this.spools !== null, pending_reports: [], spool_id: this.activeSpool };
      case 'GET /server/spoolman/spool_id':
        return { spool_id: this.activeSpool };
      case 'POST /server/spoolman/spool_id':
        this.activeSpool = typeof body.spool_id === 'number' ? body.spool_id : null;
        return { spool_id: this.activeSpool };
      case 'POST /server/spoolman/proxy': {
        if (!this.spools) throw new HttpError(503, 'Spoolman server not connected');
        if (body.request_method !== 'GET' || body.path !== '/v1/spool') throw new HttpError(404, 'Not Found');
        return this.spools;
      }
      case 'GET /server/files/list': {
        const root = query.get('root') ?? 'gcodes';
        if (root !== 'gcodes' && root !== 'config') throw new HttpError(400, `Invalid root request: ${root}`);
        return this.fileList(root);
      }
      case 'GET /server/files/metadata': {
        const filename = query.get('filename') ?? '';
        const file = k.files.get(`gcodes/${filename}`);
        if (!file) throw new HttpError(404, `Metadata not available for <${filename}>`);
        return { filename, size: fileSize(file), modified: file.modified, slicer: 'OrcaSlicer', estimated_time: 3600, layer_height: 0.2, first_layer_height: 0.2, object_height: 20, filament_total: 1200, thumbnails: this.thumbnailsOf(filename), ...k.fileMetadata.get(filename) };
      }
      case 'GET /server/files/directory':
        return this.directory(query.get('path') ?? 'gcodes');
      case 'POST /server/files/directory': {
        const [root, ...rest] = String(body.path).split('/');
        this.dirs.add(String(body.path));
        k.notify('notify_filelist_changed', [{ action: 'create_dir', item: { root, path: rest.join('/') } }]);
        return { item: { path: rest.join('/'), root }, action: 'create_dir' };
      }
      case 'DELETE /server/files/directory': {
        const full = query.get('path') ?? '';
        const [root, ...rest] = full.split('/');
        for (const key of [...k.files.keys()]) if (key.startsWith(`${full}/`)) k.files.delete(key);
        for (const dir of [...this.dirs]) if (dir === full || dir.startsWith(`${full}/`)) this.dirs.delete(dir);
        k.notify('notify_filelist_changed', [{ action: 'delete_dir', item: { root, path: rest.join('/') } }]);
        return { item: { path: rest.join('/'), root }, action: 'delete_dir' };
      }
      case 'POST /server/files/move':
      case 'POST /server/files/copy': {
        const source = k.files.get(String(body.source));
        if (!source) throw new HttpError(404, `File ${String(body.source)} does not exist`);
        k.files.set(String(body.dest), source);
        if (key.endsWith('move')) k.files.delete(String(body.source));
        const [root, ...rest] = String(body.dest).split('/');
        k.notify('notify_filelist_changed', [{ action: key.endsWith('move') ? 'move_file' : 'create_file', item: { root, path: rest.join('/') } }]);
        return { item: { path: body.dest }, action: key.endsWith('move') ? 'move_file' : 'create_file' };
      }
      case 'POST /server/files/upload':
        return this.upload(raw, request);
      case 'GET /access/info':
        return { default_source: 'moonraker', available_sources: ['moonraker'], login_required: this.mode === 'account' };
      case 'POST /access/login':
        return { username: body.username, source: body.source ?? 'moonraker', action: 'user_logged_in', ...this.login(String(body.username), String(body.password)) };
      case 'POST /access/refresh_jwt': {
        if (!this.refreshTokens.has(String(body.refresh_token))) throw new HttpError(401, 'Invalid refresh token');
        const token = randomUUID();
        this.tokens.add(token);
        return { username: this.refreshTokens.get(String(body.refresh_token)), token, source: 'moonraker', action: 'user_jwt_refresh' };
      }
      case 'GET /access/oneshot_token': {
        const token = randomBytes(12).toString('hex');
        this.oneshots.add(token);
        return token;
      }
      case 'POST /machine/reboot':
      case 'POST /machine/shutdown':
        return 'ok';
      case 'POST /machine/services/restart':
        if (this.serviceRestartRefused) throw new HttpError(500, 'Service restart failed');
        this.services.push(query.get('service') ?? String(body.service ?? ''));
        setTimeout(() => this.dropSockets(), 50);
        return 'ok';
      case 'GET /machine/device_power/devices':
        return { devices: this.power() };
      case 'GET /machine/device_power/device': {
        const name = query.get('device') ?? '';
        return { [name]: this.powerDevice(name).status };
      }
      case 'POST /machine/device_power/device': {
        const name = query.get('device') ?? String(body.device ?? '');
        const device = this.powerDevice(name);
        const action = query.get('action') ?? String(body.action ?? '');
        if (action !== 'on' && action !== 'off' && action !== 'toggle') throw new HttpError(400, `Invalid action '${action}'`);
        if (device.locked_while_printing && k.objects.print_stats!.state === 'printing') throw new HttpError(400, `Unable to change power for ${name} while printing`);
        device.status = action === 'toggle' ? (device.status === 'on' ? 'off' : 'on') : action;
        return { [name]: device.status };
      }
      case 'GET /machine/update/status':
      case 'POST /machine/update/refresh':
        return { busy: false, github_rate_limit: 60, version_info: this.versionInfo };
      case 'POST /machine/update/full':
      case 'POST /machine/update/client':
      case 'POST /machine/update/klipper':
      case 'POST /machine/update/moonraker':
      case 'POST /machine/update/system': {
        const target = key === 'POST /machine/update/full' ? null : key === 'POST /machine/update/client' ? (query.get('name') ?? String(body.name ?? '')) : path.split('/').pop()!;
        const names = target === null ? Object.keys(this.versionInfo) : [target];
        for (const name of names) {
          const info = this.versionInfo[name] as Fields | undefined;
          if (!info) throw new HttpError(404, `Updater ${name} not available`);
          this.broadcast('notify_update_response', [{ application: name, message: `Updating ${name}...`, complete: false }]);
          this.versionInfo[name] = { ...info, version: info.remote_version ?? info.version, commits_behind: [], package_count: 0 };
        }
        this.updates.push(target ?? 'full');
        this.broadcast('notify_update_response', [{ application: target ?? 'full', message: 'Update complete', complete: true }]);
        this.broadcast('notify_update_refreshed', [{ busy: false, github_rate_limit: 60, version_info: this.versionInfo }]);
        return 'ok';
      }
    }
    const file = /^\/server\/files\/(gcodes|config)\/(.+)$/.exec(path);
    if (file) {
      const name = `${file[1]}/${decodeURIComponent(file[2]!)}`;
      const entry = k.files.get(name);
      if (!entry) throw new HttpError(404, `File does not exist: ${name}`);
      if (method === 'GET') return this.ranged(entry.content, request);
      if (method === 'DELETE') {
        k.files.delete(name);
        k.notify('notify_filelist_changed', [{ action: 'delete_file', item: { root: file[1], path: file[2] } }]);
        return { item: { path: file[2], root: file[1] }, action: 'delete_file' };
      }
    }
    throw new HttpError(404, 'Not Found');
  }

  /** Folders created empty through the API ("gcodes/…"); folders holding files need no entry. */
  readonly dirs = new Set<string>();

  private thumbnailsOf(filename: string): Fields[] {
    const slash = filename.lastIndexOf('/');
    const folder = slash < 0 ? '' : filename.slice(0, slash + 1);
    const stem = filename.slice(slash + 1).replace(/\.[^.]+$/, '');
    const pattern = /-(\d+)x(\d+)\.png$/;
    return [...this.klipper.files]
      .filter(([key]) => key.startsWith(`gcodes/${folder}.thumbs/${stem}-`) && pattern.test(key))
      .map(([key, file]) => {
        const [, width, height] = pattern.exec(key)!;
        return { width: Number(width), height: Number(height), size: fileSize(file), relative_path: key.slice(`gcodes/${folder}`.length) };
      });
  }

  private directory(path: string): Fields {
    const prefix = `${path}/`;
    const dirs = new Set<string>();
    const files: Fields[] = [];
    for (const [key, file] of this.klipper.files) {
      if (!key.startsWith(prefix)) continue;
      const rest = key.slice(prefix.length);
      const slash = rest.indexOf('/');
      if (slash < 0) files.push({ filename: rest, modified: file.modified, size: fileSize(file), permissions: 'rw' });
      else dirs.add(rest.slice(0, slash));
    }
    for (const dir of this.dirs) if (dir.startsWith(prefix) && !dir.slice(prefix.length).includes('/')) dirs.add(dir.slice(prefix.length));
    return { dirs: [...dirs].map((dirname) => ({ dirname, modified: this.klipper.now(), size: 4096, permissions: 'rw' })), files, root_info: { name: 'gcodes', permissions: 'rw' } };
  }

  /** A file body, or the part a `Range: bytes=a-b` / `bytes=-n` asks for (as 206). */
  private ranged(content: Buffer, request: IncomingMessage): Buffer | RangedBody {
    const match = /^bytes=(\d*)-(\d*)$/.exec(String(request.headers.range ?? ''));
    if (!match || this.faults.rangeAs200) return content;
    const size = content.length;
    const [start, end] = match[1] === '' ? [Math.max(0, size - Number(match[2])), size - 1] : [Number(match[1]), match[2] === '' ? size - 1 : Math.min(size - 1, Number(match[2]))];
    return new RangedBody(content.subarray(start, end + 1), `bytes ${start}-${end}/${size}`);
  }

  private async upload(raw: Buffer, request: IncomingMessage): Promise<Fields> {
    const form = await new Request('http://printer/', { method: 'POST', headers: request.headers as Record<string, string>, body: new Uint8Array(raw) }).formData();
    const file = form.get('file');
    if (!(file instanceof Blob)) throw new HttpError(400, 'No file name specifed in upload form');
    const root = String(form.get('root') ?? 'gcodes');
    const folder = String(form.get('path') ?? '');
    const name = (file as File).name;
    const path = folder ? `${folder}/${name}` : name;
    this.klipper.putFile(root, path, Buffer.from(await file.arrayBuffer()));
    if (form.get('print') === 'true') this.klipper.startPrint(path);
    return { item: { path, root }, action: 'create_file' };
  }

  // JSON-RPC socket ------------------------------------------------------

  upgrade(request: IncomingMessage, socket: Duplex, head: Buffer, trusted = false): void {
    const url = new URL(request.url ?? '/', 'http://printer');
    const failure = this.faults.failAll;
    if (failure) {
      socket.end(`HTTP/1.1 ${failure.code} ${failure.message}\r\n\r\n`);
      return;
    }
    if (url.pathname !== '/websocket' || !(trusted || this.authorized(request, url))) {
      socket.end('HTTP/1.1 401 Unauthorized\r\n\r\n');
      return;
    }
    this.wss.handleUpgrade(request, socket, head, (ws) => {
      const client: Client = { socket: ws, subscription: {}, sent: {} };
      this.clients.add(client);
      ws.on('close', () => this.clients.delete(client));
      ws.on('message', (data) => this.rpc(client, data.toString('utf8')));
    });
  }

  private rpc(client: Client, text: string): void {
    let message: { id?: number | string; method?: string; params?: Fields };
    try {
      message = JSON.parse(text);
    } catch {
      client.socket.send(JSON.stringify({ jsonrpc: '2.0', error: { code: -32700, message: 'Parse error' }, id: null }));
      return;
    }
    this.calls.push({ method: 'RPC', path: String(message.method), body: message.params ?? {}, at: Date.now() });
    if (this.faults.stall) return;
    const reply = (result: unknown) => client.socket.send(JSON.stringify({ jsonrpc: '2.0', result, id: message.id }));
    const fail = (code: number, error: string) => client.socket.send(JSON.stringify({ jsonrpc: '2.0', error: { code, message: error }, id: message.id }));
    const objects = (message.params?.objects ?? {}) as Record<string, string[] | null>;
    const k = this.klipper;
    switch (message.method) {
      case 'printer.objects.list':
        return reply({ objects: Object.keys(k.objects) });
      case 'printer.objects.query':
      case 'printer.objects.subscribe': {
        const status: Record<string, Fields> = {};
        for (const [name, fields] of Object.entries(objects)) if (k.objects[name]) status[name] = pick(k.objects[name]!, fields);
        if (message.method === 'printer.objects.subscribe') {
          client.subscription = objects;
          client.sent = structuredClone(status);
        }
        return reply({ eventtime: k.now(), status });
      }
      case 'printer.gcode.script':
        try {
          k.runScript(String(message.params?.script ?? ''));
          return reply('ok');
        } catch (error) {
          return fail(400, this.faults.bareUnknown ? 'Unknown' : (error as Error).message);
        }
      case 'server.info':
        return reply({ klippy_connected: k.state !== 'disconnected', klippy_state: k.state });
      case 'server.connection.identify':
        return reply({ connection_id: 1 });
    }
    fail(-32601, `Method not found: ${String(message.method)}`);
  }

  /** Sends each subscriber the subscribed fields that changed since its last update. */
  private publish(): void {
    for (const client of this.clients) {
      const changed: Record<string, Fields> = {};
      for (const [name, wanted] of Object.entries(client.subscription)) {
        const object = this.klipper.objects[name];
        if (!object) continue;
        const now = pick(object, wanted);
        const delta = diff(client.sent[name] ?? {}, now);
        if (delta) {
          changed[name] = delta;
          client.sent[name] = structuredClone(now);
        }
      }
      if (Object.keys(changed).length && !this.faults.stall)
        client.socket.send(JSON.stringify({ jsonrpc: '2.0', method: 'notify_status_update', params: [changed, this.klipper.now()] }));
    }
  }

  broadcast(method: string, params: unknown[] = []): void {
    if (this.faults.stall) return;
    for (const client of this.clients) client.socket.send(JSON.stringify({ jsonrpc: '2.0', method, params }));
  }

  /** Drops every open socket without a close handshake. */
  dropSockets(): void {
    for (const client of this.clients) client.socket.terminate();
    this.clients.clear();
  }

  get socketCount(): number {
    return this.clients.size;
  }
}
