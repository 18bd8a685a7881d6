// The account's devices: the list the dashboard loads, delete, rename and
// model changes, registration by serial (activate or one-time code), the
// printer stats snapshot and the printer model catalogue with its covers.
// Switches: a status for the list, a delay, and scripted answers per route.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { Gate, type LogEntry, readJson, type Routes, Scripts, sendJson } from './http.ts';

export type DeviceRoute = 'list' | 'delete' | 'rename' | 'model' | 'register' | 'activate' | 'otp' | 'stats' | 'catalog';

export interface Registrable {
  device_id: number;
  is_activated: boolean;
}

export class Devices {
  // The items of GET /api/v1/devices, as the hub sends them.
  items: Record<string, unknown>[] = [];
  // Serials the hub knows, for register-by-serial.
  serials = new Map<string, Registrable>();
  otpCode = '123456';
  catalog: unknown = { version: 1, vendors: [], models: [] };
  covers = new Map<string, Buffer>();
  // Bodies of PUT /api/v1/hub/printers, in order.
  readonly snapshots: unknown[] = [];
  readonly scripted = new Scripts<DeviceRoute>();
  // Answers of PUT /api/v1/hub/printers, taken in order; 204 when none is left.
  statsStatuses: number[] = [];
  // Closed, every devices call waits until it opens.
  readonly gate = new Gate();
  // Told of each model change, so other areas of the hub see the same model.
  onModelChanged: ((deviceId: number, modelKey: unknown) => void) | null = null;

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    const on = (method: string, pattern: RegExp, route: DeviceRoute, handler: (request: IncomingMessage, response: ServerResponse, match: RegExpMatchArray, entry: LogEntry) => unknown) =>
      routes.add(method, pattern, async (request, response, match, entry) => {
        const body = method === 'GET' || method === 'DELETE' ? undefined : await readJson(request, entry);
        await this.gate.pass();
        if (!this.auth.authorized(request, response) || this.scripted.answer(route, response)) return;
        await handler(request, response, match, { ...entry, json: body });
      });
    on('GET', /^\/api\/v1\/devices$/, 'list', (_q, response) => sendJson(response, 200, { devices: this.items }));
    on('DELETE', /^\/api\/v1\/devices\/(\d+)$/, 'delete', (_q, response, match) => {
      const before = this.items.length;
      this.items = this.items.filter((item) => String(item.id) !== match[1]);
      sendJson(response, before === this.items.length ? 404 : 200, {});
    });
    on('PUT', /^\/api\/v1\/devices\/(\d+)$/, 'rename', (_q, response, match, entry) => {
      const item = this.items.find((i) => String(i.id) === match[1]);
      const name = (entry.json as { printer_name?: unknown } | undefined)?.printer_name;
      if (!item) return sendJson(response, 404, { detail: 'Device not found' });
      if (typeof name !== 'string' || !name) return sendJson(response, 422, { detail: 'invalid name' });
      item.printer_name = name;
      sendJson(response, 200, item);
    });
    on('PATCH', /^\/api\/v1\/devices\/(\d+)\/model$/, 'model', (_q, response, match, entry) => {
      const item = this.items.find((i) => String(i.id) === match[1]);
      if (!item) return sendJson(response, 404, { detail: 'Device not found' });
      item.printer_model_key = (entry.json as { printer_model_key?: unknown } | undefined)?.printer_model_key ?? null;
      this.onModelChanged?.(Number(match[1]), item.printer_model_key);
      sendJson(response, 200, item);
    });
    on('POST', /^\/api\/v1\/devices\/register-by-serial$/, 'register', (_q, response, _m, entry) => {
      const serial = String((entry.json as { printer_serial?: unknown } | undefined)?.printer_serial ?? '');
      const known = this.serials.get(serial);
      if (!known) return sendJson(response, 404, { detail: 'Printer not found' });
      sendJson(response, 200, { device_id: known.device_id, printer_serial: serial, is_activated: known.is_activated });
    });
    on('POST', /^\/api\/v1\/devices\/(\d+)\/activate$/, 'activate', (_q, response, match, entry) => {
      const serial = String((entry.json as { printer_serial?: unknown } | undefined)?.printer_serial ?? '');
      const known = this.serials.get(serial);
      if (!known || String(known.device_id) !== match[1]) return sendJson(response, 404, { detail: 'Printer not found' });
      known.is_activated = true;
      this.items.push({ id: known.device_id, printer_serial: serial, is_activated: true, access: { status: 'ok' }, vpn: { ip_address: '', online: true } });
      sendJson(response, 200, { success: true });
    });
    on('POST', /^\/api\/v1\/devices\/verify-otp$/, 'otp', (_q, response, _m, entry) => {
      const code = (entry.json as { otp_code?: unknown } | undefined)?.otp_code;
      if (code !== this.otpCode) return sendJson(response, 400, { detail: 'Invalid OTP code' });
      sendJson(response, 200, { success: true });
    });
    on('PUT', /^\/api\/v1\/hub\/printers$/, 'stats', (_q, response, _m, entry) => {
      this.snapshots.push(entry.json);
      const status = this.statsStatuses.shift() ?? 204;
      if (status === 204) {
        response.writeHead(204);
        response.end();
      } else sendJson(response, status, { detail: 'refused' });
    });
    on('GET', /^\/api\/printer-catalog$/, 'catalog', (_q, response) => sendJson(response, 200, this.catalog));
    routes.add('GET', /^\/covers\/([\w.-]+)$/, (_request, response, match) => {
      const cover = this.covers.get(match[1]!);
      if (!cover) return sendJson(response, 404, {});
      response.writeHead(200, { 'content-type': 'image/svg+xml', 'content-length': cover.length });
      response.end(cover);
    });
  }
}
