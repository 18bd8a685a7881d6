// Moonraker HTTP client of one printer: credentials on every request,
// per-mode time-outs and retries, `{success, data | error}` results, and one
// method per printer operation. Requests go through the page's fetch, so
// private-network printers are reached through the backend gateway.
import { isGcodeName } from '../../gcode/fileDrop';
import { isObj, num, numOrNull, text, type Obj } from './fields';
import { isBackendAvailable } from '../../../framework';
import { readBlob, readJson, readText } from '../../hub/boundedBody';
import { extruderNames, isFilamentSensor, isGenericHeater, klippyStateOfServerInfo, standardFilamentSensorNames, webcamOf, webcamToMoonraker, type Webcam } from './klipperObjects';
import { klippyStateOf, toolheadOf, type KlippyState } from '../status';
import { uploadThroughNativeTransport } from './nativeUpload';
import { parsePrinterStatus, type PrinterStatus } from './printerStatus';
import { gcode, type Move, type Retraction, type VelocityLimits } from './gcode';

export type Result<T> = { success: true; data: T } | { success: false; error: string };

/** Whether a failure's text says the printer answered, with an HTTP error status, rather than not at all. */
export const answeredWithError = (error: string | null): boolean => error !== null && /^HTTP \d{3}:/.test(error);
export type MoonrakerMode = 'local' | 'remote';

export const MOONRAKER_PROFILES: Record<MoonrakerMode, { pollInterval: number; timeout: number; maxRetries: number }> = {
  local: { pollInterval: 1000, timeout: 5000, maxRetries: 2 },
  remote: { pollInterval: 3000, timeout: 10000, maxRetries: 3 },
};
export const GCODE_SCRIPT_TIMEOUT_MS = 600000;
const GCODE_STORE_TIMEOUT_MS = 3000;
const MESSAGE_LIMIT = 300;

export interface MoonrakerConfig {
  baseUrl: string;
  mode?: MoonrakerMode;
  pollInterval?: number;
  timeout?: number;
  maxRetries?: number;
  getAuthToken?: () => string | null | undefined;
  getApiKey?: () => string | null | undefined;
  onAuthError?: () => void;
}

export interface RequestOptions {
  timeoutMs?: number;
  maxRetries?: number;
  /** Stops the request and its retries. */
  signal?: AbortSignal;
}

export interface ObjectGroups {
  dynamic: string[];
  filamentSensors: string[];
  extruders: string[];
  genericHeaters: string[];
}

const trimSlash = (url: string) => (url.endsWith('/') ? url.slice(0, -1) : url);
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const encodePath = (path: string) => path.split('/').map(encodeURIComponent).join('/');

/** The message of a failed answer's body, or null. */
export function errorMessageOf(body: string): string | null {
  const trimmed = body.trim();
  if (!trimmed) return null;
  try {
    const parsed: unknown = JSON.parse(trimmed);
    if (isObj(parsed)) {
      if (isObj(parsed.error) && typeof parsed.error.message === 'string' && parsed.error.message) return parsed.error.message;
      if (typeof parsed.message === 'string' && parsed.message) return parsed.message;
      if (typeof parsed.error === 'string' && parsed.error) return parsed.error;
    }
    return null;
  } catch {
    return trimmed.length <= MESSAGE_LIMIT ? trimmed : null;
  }
}

const DYNAMIC_PREFIXES = ['fan_generic ', 'heater_fan ', 'controller_fan ', 'output_pin ', 'led ', 'neopixel ', 'dotstar ', 'temperature_sensor ', 'temperature_fan '];
const FALLBACK_EXTRUDERS = ['extruder', 'extruder1'];
const FALLBACK_GROUPS: ObjectGroups = {
  dynamic: [],
  filamentSensors: [...standardFilamentSensorNames],
  extruders: FALLBACK_EXTRUDERS,
  genericHeaters: ['heater_generic Active_Chamber', 'heater_generic Drying_Chamber_1', 'heater_generic Drying_Chamber_2'],
};

export function objectGroupsOf(names: readonly string[]): ObjectGroups {
  const extruders = extruderNames(names);
  return {
    dynamic: names.filter((name) => name === 'fan' || DYNAMIC_PREFIXES.some((prefix) => name.startsWith(prefix))),
    filamentSensors: names.filter(isFilamentSensor),
    extruders: extruders.length ? extruders : FALLBACK_EXTRUDERS,
    genericHeaters: names.filter(isGenericHeater),
  };
}

/** Object names of a full status query, in query order. */
export function statusQueryNames(groups: ObjectGroups): string[] {
  return [
    'webhooks',
    'print_stats',
    'virtual_sdcard',
    'toolhead',
    ...groups.extruders,
    'heater_bed',
    ...groups.genericHeaters,
    'temperature_sensor bed_glass',
    'gcode_move',
    'save_variables',
    ...groups.filamentSensors,
    ...groups.dynamic,
  ];
}

export interface GcodeFileEntry {
  filename: string;
  path: string;
  size: number;
  modified: number;
}

/** G-code files of a nested or flat list, with their paths under `prefix`. */
export function flattenGcodeFiles(items: unknown, prefix = 'gcodes'): GcodeFileEntry[] {
  if (!Array.isArray(items)) return [];
  const files: GcodeFileEntry[] = [];
  for (const item of items) {
    if (!isObj(item)) continue;
    const name = text(item.filename, '') || text(item.name, '') || text(item.path, '');
    const path = typeof item.path === 'string' && item.path ? item.path : `${prefix}/${name}`;
    if (item.type === 'directory' || Array.isArray(item.children)) {
      files.push(...flattenGcodeFiles(item.children, path));
    } else if (isGcodeName(name)) {
      files.push({ filename: name, path, size: num(item.size, 0), modified: num(item.modified, 0) });
    }
  }
  return files;
}

export interface Thumbnail {
  width: number | null;
  height: number | null;
  size: number | null;
  relativePath: string;
}

export function parseFileMetadata(meta: unknown, filename: string) {
  const m = isObj(meta) ? meta : {};
  const name = text(m.filename, filename);
  const thumbnails: Thumbnail[] = (Array.isArray(m.thumbnails) ? m.thumbnails : []).filter(isObj).map((item) => ({
    width: numOrNull(item.width),
    height: numOrNull(item.height),
    size: numOrNull(item.size),
    relativePath: text(item.relative_path, text(item.relativePath, '')),
  }));
  const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);
  return {
    filename: name,
    path: name,
    size: num(m.size, 0),
    modified: num(m.modified, 0),
    estimatedTime: numOrNull(m.estimated_time),
    filamentTotal: numOrNull(m.filament_total),
    filamentWeight: numOrNull(m.filament_weight_total),
    layerHeight: numOrNull(m.layer_height),
    firstLayerHeight: numOrNull(m.first_layer_height),
    objectHeight: numOrNull(m.object_height),
    thumbnails,
    slicer: textOrNull(m.slicer),
    slicerVersion: textOrNull(m.slicer_version),
    filamentType: textOrNull(m.filament_type),
    filamentName: textOrNull(m.filament_name),
    nozzleDiameter: numOrNull(m.nozzle_diameter),
    layerCount: numOrNull(m.layer_count),
    firstLayerExtrTemp: numOrNull(m.first_layer_extr_temp),
    firstLayerBedTemp: numOrNull(m.first_layer_bed_temp),
    chamberTemp: numOrNull(m.chamber_temp),
    gcodeStartByte: numOrNull(m.gcode_start_byte),
    gcodeEndByte: numOrNull(m.gcode_end_byte),
  };
}
export type FileMetadata = ReturnType<typeof parseFileMetadata>;

interface StoreEntry {
  message: string;
  time: number;
  type: string;
}

/**
 * The "!!" line that Klipper logged for `script` between `sent` and `windowEnd`
 * (seconds), as "HTTP 400: <message>"; null when the store holds none.
 */
export function storeRefusal(store: unknown, script: string, sent: number, windowEnd: number): string | null {
  if (!Array.isArray(store)) return null;
  const entries = store.filter(isObj) as unknown as StoreEntry[];
  let commandAt = -1;
  for (let index = entries.length - 1; index >= 0; index -= 1)
    if (entries[index]!.type === 'command') {
      commandAt = index;
      break;
    }
  const command = entries[commandAt];
  if (!command || String(command.message).trim() !== script.trim()) return null;
  if (!(command.time >= sent && command.time <= windowEnd)) return null;
  const refusal = entries
    .slice(commandAt + 1)
    .find(
      (entry) => entry.type === 'response' && typeof entry.message === 'string' && entry.time >= command.time && entry.time <= windowEnd && entry.message.trim().startsWith('!!'),
    );
  return refusal ? `HTTP 400: ${refusal.message.trim().replace(/^!!\s*/, '')}` : null;
}

export class MoonrakerClient {
  private base: string;
  readonly mode: MoonrakerMode;
  readonly pollInterval: number;
  private readonly timeout: number;
  private readonly maxRetries: number;
  private groups: ObjectGroups | null = null;

  constructor(private readonly config: MoonrakerConfig) {
    this.base = trimSlash(config.baseUrl);
    this.mode = config.mode ?? 'remote';
    const profile = MOONRAKER_PROFILES[this.mode];
    this.pollInterval = config.pollInterval ?? profile.pollInterval;
    this.timeout = config.timeout ?? profile.timeout;
    this.maxRetries = config.maxRetries ?? profile.maxRetries;
  }

  get url(): string {
    return this.base;
  }

  setBaseUrl(url: string): void {
    this.base = trimSlash(url);
    this.groups = null;
  }

  authHeader(): Record<string, string> {
    const headers: Record<string, string> = {};
    const token = this.config.getAuthToken?.();
    const key = this.config.getApiKey?.();
    if (token) headers.Authorization = `Bearer ${token}`;
    if (key) headers['X-Api-Key'] = key;
    return headers;
  }

  authorizedUrl(path: string): string {
    const token = this.config.getAuthToken?.();
    const url = this.base + path;
    if (!token) return url;
    return `${url}${path.includes('?') ? '&' : '?'}access_token=${encodeURIComponent(token)}`;
  }

  nativeRequest(path: string): { url: string; authToken: string | null; apiKey: string | null } {
    return { url: this.base + path, authToken: this.config.getAuthToken?.() ?? null, apiKey: this.config.getApiKey?.() ?? null };
  }

  async fetch(path: string, init: RequestInit = {}): Promise<Response> {
    const headers = { ...this.authHeader(), ...(init.headers as Record<string, string> | undefined) };
    const response = await fetch(this.base + path, { ...init, headers });
    if (response.status === 401) this.config.onAuthError?.();
    return response;
  }

  async request<T = unknown>(path: string, init: RequestInit = {}, options: RequestOptions = {}): Promise<Result<T>> {
    return this.attempts(path, init, options, async (response) => {
      const body: unknown = await readJson(response);
      return (isObj(body) && 'result' in body ? body.result : body) as T;
    });
  }

  /**
   * The bytes of a GET, with the time-outs and retries of `request`, read by `read` (bounded);
   * null when the printer has no such file (404) or `read` refuses it.
   */
  getBlob(path: string, options: RequestOptions = {}, read: (response: Response) => Promise<Blob | null> = (response) => readBlob(response)): Promise<Result<Blob | null>> {
    return this.attempts<Blob | null>(path, {}, options, read, () => null);
  }

  private async attempts<T>(path: string, init: RequestInit, options: RequestOptions, read: (response: Response) => Promise<T>, missing?: () => T): Promise<Result<T>> {
    const url = this.base + path;
    const timeoutMs = options.timeoutMs ?? this.timeout;
    const retries = options.maxRetries ?? this.maxRetries;
    const outer = options.signal;
    const aborted = (): Result<T> => ({ success: false, error: 'Request aborted' });
    let error = 'Unknown error';
    for (let attempt = 0; attempt <= retries; attempt += 1) {
      if (outer?.aborted) return aborted();
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), timeoutMs);
      const stop = () => controller.abort();
      outer?.addEventListener('abort', stop);
      try {
        const headers = { 'Content-Type': 'application/json', ...this.authHeader(), ...(init.headers as Record<string, string> | undefined) };
        const response = await fetch(url, { ...init, headers, signal: controller.signal });
        if (response.status === 404 && missing) return { success: true, data: missing() };
        if (!response.ok) {
          const message = errorMessageOf(await readText(response));
          error = `HTTP ${response.status}: ${message ?? response.statusText}`;
          if (response.status === 401) this.config.onAuthError?.();
          if (response.status >= 400 && response.status < 500) return { success: false, error };
          continue;
        }
        return { success: true, data: await read(response) };
      } catch (failure) {
        if (outer?.aborted) return aborted();
        if (controller.signal.aborted) error = `Request timed out after ${timeoutMs}ms`;
        else error = failure instanceof Error && failure.message ? failure.message : 'Network error';
        if (attempt < retries) await sleep(500 * (attempt + 1));
      } finally {
        clearTimeout(timer);
        outer?.removeEventListener('abort', stop);
      }
    }
    return { success: false, error };
  }

  get<T = unknown>(path: string, options?: RequestOptions) {
    return this.request<T>(path, {}, options);
  }

  getJson<T = unknown>(path: string) {
    return this.request<T>(path);
  }

  post<T = unknown>(path: string, body?: unknown, options?: RequestOptions) {
    const hasBody = body !== undefined && body !== null && !(isObj(body) && Object.keys(body).length === 0);
    return this.request<T>(path, { method: 'POST', ...(hasBody ? { body: JSON.stringify(body) } : {}) }, options);
  }

  postJson<T = unknown>(path: string, body?: unknown) {
    return this.request<T>(path, { method: 'POST', ...(body !== undefined ? { body: JSON.stringify(body) } : {}) });
  }

  private del<T = unknown>(path: string) {
    return this.request<T>(path, { method: 'DELETE' });
  }

  /** POSTs that start or stop something are sent once: a retried one may have arrived. */
  private once(path: string, body?: unknown) {
    return this.post(path, body, { maxRetries: 0 });
  }

  private mapped<T, U>(result: Result<T>, map: (data: T) => U): Result<U> {
    return result.success ? { success: true, data: map(result.data) } : result;
  }

  // Status -----------------------------------------------------------------

  async getServerInfo() {
    return this.mapped(await this.get<Obj>('/server/info'), (info) => ({
      klippyConnected: info?.klippy_connected === true,
      klippyState: text(info?.klippy_state, 'error'),
      moonrakerVersion: text(info?.moonraker_version, ''),
      apiVersion: Array.isArray(info?.api_version) ? (info.api_version as number[]) : [],
      apiVersionString: text(info?.api_version_string, ''),
    }));
  }

  async getKlippyInfo(): Promise<Result<KlippyState>> {
    const printer = await this.get('/printer/info', { maxRetries: 0 });
    const fromPrinter = printer.success ? klippyStateOf(printer.data) : null;
    if (fromPrinter) return { success: true, data: fromPrinter };
    const server = await this.get('/server/info', { maxRetries: 0 });
    const fromServer = server.success ? klippyStateOfServerInfo(server.data) : null;
    if (fromServer) return { success: true, data: fromServer };
    const error = !printer.success ? printer.error : !server.success ? server.error : 'Klippy state unavailable';
    return { success: false, error };
  }

  async getPrinterIdentity(): Promise<{ hostname: string | null; machineName: string | null } | null> {
    const [info, system] = await Promise.all([this.get<Obj>('/printer/info'), this.get<Obj>('/machine/system_info')]);
    const clean = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : null);
    const hostname = info.success ? clean(info.data?.hostname) : null;
    const systemData = system.success && isObj(system.data) ? system.data : {};
    const nested = isObj(systemData.system_info) ? systemData.system_info : {};
    const machineName = clean(nested.machine_name) ?? clean(systemData.machine_name);
    return hostname === null && machineName === null ? null : { hostname, machineName };
  }

  async discoverObjects(options?: RequestOptions): Promise<ObjectGroups> {
    if (this.groups) return this.groups;
    const result = await this.get<Obj>('/printer/objects/list', options);
    if (!result.success) return FALLBACK_GROUPS;
    this.groups = objectGroupsOf(Array.isArray(result.data?.objects) ? (result.data.objects as string[]) : []);
    return this.groups;
  }

  async getPrinterStatus(options?: RequestOptions): Promise<Result<PrinterStatus>> {
    const names = statusQueryNames(await this.discoverObjects(options));
    const result = await this.get<Obj>(`/printer/objects/query?${names.map(encodeURIComponent).join('&')}`, options);
    return this.mapped(result, (data) => parsePrinterStatus(isObj(data) && 'status' in data ? data.status : data));
  }

  async listObjects(): Promise<Result<string[]>> {
    return this.mapped(await this.get<Obj>('/printer/objects/list'), (data) => (Array.isArray(data?.objects) ? (data.objects as string[]) : []));
  }

  async listMacros(): Promise<Result<{ name: string }[]>> {
    return this.mapped(await this.listObjects(), (names) =>
      names
        .filter((name) => name.startsWith('gcode_macro ') && name.length > 'gcode_macro '.length)
        .map((name) => ({ name: name.slice('gcode_macro '.length) }))
        .sort((a, b) => a.name.localeCompare(b.name)),
    );
  }

  private async queryObject(query: string): Promise<Result<Obj>> {
    return this.mapped(await this.get<Obj>(`/printer/objects/query?${query}`), (data) => (isObj(data?.status) ? data.status : {}));
  }

  async getSaveConfigState(): Promise<Result<{ pending: boolean; items: string[] }>> {
    return this.mapped(await this.queryObject('configfile=save_config_pending,save_config_pending_items'), (status) => {
      const file = isObj(status.configfile) ? status.configfile : {};
      return { pending: file.save_config_pending === true, items: isObj(file.save_config_pending_items) ? Object.keys(file.save_config_pending_items) : [] };
    });
  }

  async getSaveConfigPending(): Promise<Result<boolean>> {
    return this.mapped(await this.getSaveConfigState(), (state) => state.pending);
  }

  async getVelocityLimits() {
    return this.mapped(await this.queryObject('toolhead'), (status) => {
      const head = toolheadOf(status.toolhead) ?? {};
      return {
        maxVelocity: head.maxVelocity ?? 0,
        maxAccel: head.maxAccel ?? 0,
        squareCornerVelocity: head.squareCornerVelocity ?? 0,
        accelToDecel: head.maxAccelToDecel ?? 0,
      };
    });
  }

  async getRetraction() {
    return this.mapped(await this.queryObject('firmware_retraction'), (status) => {
      const r = isObj(status.firmware_retraction) ? status.firmware_retraction : {};
      return {
        retractLength: num(r.retract_length, 0),
        retractSpeed: num(r.retract_speed, 0),
        unretractExtraLength: num(r.unretract_extra_length, 0),
        unretractSpeed: num(r.unretract_speed, 0),
      };
    });
  }

  queryEndstops() {
    return this.get('/printer/query_endstops/status');
  }

  // G-code -------------------------------------------------------------------

  async sendGcode(script: string): Promise<Result<unknown>> {
    const sent = Date.now() / 1000;
    const base = this.base;
    const first = await this.post('/printer/gcode/script', { script }, { timeoutMs: GCODE_SCRIPT_TIMEOUT_MS, maxRetries: 0 });
    if (first.success || first.error !== 'HTTP 400: Unknown' || this.base !== base) return first;
    const windowEnd = Date.now() / 1000;
    const store = await this.get<Obj>('/server/gcode_store?count=100', { timeoutMs: GCODE_STORE_TIMEOUT_MS, maxRetries: 0 });
    if (!store.success || this.base !== base) return first;
    const refusal = storeRefusal(store.data?.gcode_store, script, sent, windowEnd);
    return refusal ? { success: false, error: refusal } : first;
  }

  setExtruderTemp(target: number, index = 0) {
    return this.sendGcode(gcode.heater(index === 0 ? 'extruder' : `extruder${index}`, target));
  }
  setBedTemp(target: number) {
    return this.sendGcode(gcode.heater('heater_bed', target));
  }
  setGenericHeaterTemp(name: string, target: number) {
    return this.sendGcode(gcode.heater(name, target));
  }
  setChamberTemp(target: number, name = 'Active_Chamber') {
    return this.setGenericHeaterTemp(name, target);
  }
  home(axes: string[] = ['x', 'y', 'z']) {
    return this.sendGcode(gcode.home(axes));
  }
  async moveRelative(move: Move) {
    const result = await this.sendGcode(gcode.moveRelative(move));
    if (!result.success) await this.sendGcode('G90');
    return result;
  }
  moveAbsolute(move: Move) {
    return this.sendGcode(gcode.moveAbsolute(move));
  }
  quadGantryLevel() {
    return this.sendGcode('QUAD_GANTRY_LEVEL');
  }
  zTiltAdjust() {
    return this.sendGcode('Z_TILT_ADJUST');
  }
  saveConfig() {
    return this.sendGcode('SAVE_CONFIG');
  }
  setVelocityLimit(limits: VelocityLimits) {
    return this.sendGcode(gcode.velocityLimit(limits));
  }
  setRetraction(retraction: Retraction) {
    return this.sendGcode(gcode.retraction(retraction));
  }
  pidCalibrate(heater: string, target: number) {
    return this.sendGcode(`PID_CALIBRATE HEATER=${heater} TARGET=${target}`);
  }
  extrude(length: number, speed = 300) {
    return this.sendGcode(gcode.extrude(length, speed));
  }
  retract(length: number, speed = 300) {
    return this.sendGcode(gcode.extrude(-Math.abs(length), speed));
  }
  resetExtruder() {
    return this.sendGcode('G92 E0');
  }
  runMacro(script: string) {
    return this.sendGcode(script);
  }

  // Machine and print control ---------------------------------------------

  emergencyStop() {
    return this.post('/printer/emergency_stop');
  }
  firmwareRestart() {
    return this.once('/printer/firmware_restart');
  }
  rebootHost() {
    return this.once('/machine/reboot');
  }
  shutdownHost() {
    return this.once('/machine/shutdown');
  }
  startPrint(filename: string) {
    return this.once('/printer/print/start', { filename });
  }
  pausePrint() {
    return this.once('/printer/print/pause');
  }
  resumePrint() {
    return this.once('/printer/print/resume');
  }
  cancelPrint() {
    return this.once('/printer/print/cancel');
  }

  // Announcements and webcams ----------------------------------------------

  async getAnnouncements() {
    return this.mapped(await this.get<Obj>('/server/announcements/list'), (data) =>
      (Array.isArray(data?.entries) ? data.entries : []).filter(isObj).map((entry) => ({
        entryId: text(entry.entry_id, ''),
        url: text(entry.url, ''),
        title: text(entry.title, ''),
        description: text(entry.description, ''),
        priority: text(entry.priority, 'normal'),
        date: num(entry.date, 0),
        dismissed: entry.dismissed === true,
        feed: text(entry.feed, ''),
      })),
    );
  }
  dismissAnnouncement(id: string) {
    return this.post('/server/announcements/dismiss', { entry_id: id });
  }
  async getWebcams(): Promise<Result<Webcam[]>> {
    return this.mapped(await this.get<Obj>('/server/webcams/list'), (data) => (Array.isArray(data?.webcams) ? data.webcams.map(webcamOf) : []));
  }
  async saveWebcam(webcam: Webcam): Promise<Result<Webcam>> {
    return this.mapped(await this.post<Obj>('/server/webcams/item', webcamToMoonraker(webcam)), (data) => webcamOf(isObj(data?.webcam) ? data.webcam : data));
  }
  deleteWebcam(name: string) {
    return this.del(`/server/webcams/item?name=${encodeURIComponent(name)}`);
  }

  // Files ------------------------------------------------------------------

  async listFiles(root = 'gcodes') {
    return this.mapped(await this.get(`/server/files/list?root=${encodeURIComponent(root)}`), (items) => flattenGcodeFiles(items));
  }
  async getFileMetadata(filename: string, options?: RequestOptions) {
    return this.mapped(await this.get(`/server/files/metadata?filename=${encodeURIComponent(filename)}`, options), (meta) => parseFileMetadata(meta, filename));
  }
  deleteFile(path: string, root = 'gcodes') {
    return this.del(`/server/files/${root}/${encodeURIComponent(path)}`);
  }
  createDirectory(path: string, root: string) {
    return this.post('/server/files/directory', { path: `${root}/${path}` });
  }
  deleteDirectory(path: string, root: string) {
    return this.del(`/server/files/directory?path=${encodeURIComponent(`${root}/${path}`)}&force=true`);
  }
  moveFile(source: string, dest: string, root: string) {
    return this.post('/server/files/move', { source: `${root}/${source}`, dest: `${root}/${dest}` });
  }
  getThumbnailUrl(thumbnail: string, filePath: string): string {
    const slash = filePath.lastIndexOf('/');
    const folder = slash < 0 ? '' : filePath.slice(0, slash + 1);
    return `${this.base}/server/files/gcodes/${encodePath(folder + thumbnail)}`;
  }
  getFileUrl(path: string, root = 'gcodes'): string {
    return `${this.base}/server/files/${root}/${encodePath(path)}`;
  }

  async uploadFile(file: Blob, name: string, root = 'gcodes', path?: string, onProgress?: (progress: { sent: number; total: number }) => void): Promise<Result<boolean>> {
    try {
      if (isBackendAvailable()) {
        const fields: [string, string][] = [['root', root]];
        if (path) fields.push(['path', path]);
        const { url, authToken, apiKey } = this.nativeRequest('/server/files/upload');
        await uploadThroughNativeTransport({ url, file, fileName: name, fields, authToken, apiKey, onProgress });
        return { success: true, data: true };
      }
      const form = new FormData();
      form.append('root', root);
      if (path) form.append('path', path);
      form.append('file', file, name);
      const response = await this.fetch('/server/files/upload', { method: 'POST', body: form });
      return response.ok ? { success: true, data: true } : { success: false, error: `HTTP ${response.status}` };
    } catch (error) {
      const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
      return { success: false, error: message || 'Upload failed' };
    }
  }

  // History ----------------------------------------------------------------

  async getPrintHistory(options: number | { limit?: number; since?: number } = 50) {
    const { limit = 50, since } = typeof options === 'number' ? { limit: options } : options;
    const query = `/server/history/list?limit=${limit}&order=desc${since !== undefined ? `&since=${Math.floor(since)}` : ''}`;
    return this.mapped(await this.get<Obj>(query), (data) =>
      (Array.isArray(data?.jobs) ? data.jobs : []).filter(isObj).map((job) => ({
        jobId: text(job.job_id, ''),
        filename: text(job.filename, ''),
        status: text(job.status, ''),
        startTime: num(job.start_time, 0),
        endTime: num(job.end_time, 0) || null,
        totalDuration: num(job.total_duration, 0),
        printDuration: num(job.print_duration, 0),
        filamentUsed: num(job.filament_used, 0),
        metadata: isObj(job.metadata) ? parseFileMetadata(job.metadata, text(job.filename, '')) : null,
        thumbnailRelativePath: null,
      })),
    );
  }
  deleteHistoryJob(uid: string) {
    return this.del(`/server/history/job?uid=${encodeURIComponent(uid)}`);
  }
  async getHistoryTotals() {
    return this.mapped(await this.get<Obj>('/server/history/totals'), (data) => {
      const totals = isObj(data?.job_totals) ? data.job_totals : {};
      return {
        totalJobs: num(totals.total_jobs, 0),
        totalTime: num(totals.total_time, 0),
        totalPrintTime: num(totals.total_print_time, 0),
        totalFilamentUsed: num(totals.total_filament_used, 0),
        longestJob: num(totals.longest_job, 0),
        longestPrint: num(totals.longest_print, 0),
      };
    });
  }
}
