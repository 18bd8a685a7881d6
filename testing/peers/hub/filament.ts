// The hub's filament inventory, catalogue and material presets: spools with
// their events, batches that create numbered spools with codes, thresholds
// and an invoice parser. Switches: reads missing (404/503), writes refused
// for the account (403), the next batch answers a given status, and the
// invoice parser's answer (lines, or a failure status).
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { type LogEntry, readJson, type Routes, sendJson } from './http.ts';

const BASE = '/api/v1/filament';
const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

type Json = Record<string, unknown>;

export interface FakeSpool extends Json {
  code: string;
  number: number;
  material: string;
  net_weight_g: number;
  spool_weight_g: number | null;
  remaining_g: number;
  depleted: boolean;
  state: 'in_stock' | 'loaded' | 'written_off';
  binding: { device_id: number | null; slot_id: string; system: string } | null;
  location: string | null;
}

export interface FakeEvent {
  kind: string;
  grams: number | null;
  occurred_at: string | null;
  device_id: number | null;
  slot_id: string | null;
}

export class Filament {
  readonly spools = new Map<string, FakeSpool>();
  readonly events = new Map<string, FakeEvent[]>();
  thresholds: { material: string; min_grams: number }[] = [];
  catalog: Json[] = [];
  plastics: Json[] = [{ name: 'PLA', material: 'PLA', nozzle: 210, bed: 60 }];
  // Reads answer this status (a hub without the inventory).
  missing: 404 | 503 | null = null;
  // Writes answer 403 (a viewer account).
  writesForbidden = false;
  // The statuses of the next batches, in order; an empty list accepts them.
  readonly batchStatuses: number[] = [];
  // The invoice parser's answer: a status to fail with, or the parsed document.
  invoice: { status: number } | Json = { document: null, supplier: null, received_at: null, currency: null, lines: [] };
  // The bytes of the last invoice, decoded from its Base64.
  lastInvoice: Buffer | null = null;
  private nextNumber = 1;
  private codeSeed = 0x4f7b9;

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    const add = (method: string, pattern: RegExp, handler: (body: Json, match: RegExpMatchArray, response: ServerResponse) => void, read = false) =>
      routes.add(method, pattern, (request, response, match, entry) => this.serve(request, response, match, entry, read, handler));
    const spool = `${BASE}/spools/([^/]+)`;
    add('GET', new RegExp(`^${BASE}/spools$`), (_, __, r) => sendJson(r, 200, { spools: [...this.spools.values()] }), true);
    add('GET', new RegExp(`^${spool}$`), (_, m, r) => this.withSpool(m, r, false, (s) => sendJson(r, 200, { spool: s, events: this.events.get(s.code) ?? [] })), true);
    add('PATCH', new RegExp(`^${spool}$`), (b, m, r) => this.withSpool(m, r, true, (s) => this.locate(s, b, r)));
    add('POST', new RegExp(`^${spool}/bind$`), (b, m, r) => this.withSpool(m, r, true, (s) => this.bind(s, b, r)));
    add('POST', new RegExp(`^${spool}/unbind$`), (b, m, r) => this.withSpool(m, r, true, (s) => this.unbind(s, b, r)));
    add('POST', new RegExp(`^${spool}/events$`), (b, m, r) => this.withSpool(m, r, true, (s) => this.event(s, b, r)));
    add('POST', new RegExp(`^${BASE}/batches$`), (b, _, r) => this.batch(b, r));
    add('GET', new RegExp(`^${BASE}/thresholds$`), (_, __, r) => sendJson(r, 200, { thresholds: this.thresholds }), true);
    add('PUT', new RegExp(`^${BASE}/thresholds$`), (b, _, r) => this.saveThresholds(b, r));
    add('POST', new RegExp(`^${BASE}/invoices/parse$`), (b, _, r) => this.parse(b, r));
    add('GET', /^\/api\/v1\/filament-catalog$/, (_, __, r) => sendJson(r, 200, { filaments: this.catalog }), true);
    add('GET', /^\/api\/plastics$/, (_, __, r) => sendJson(r, 200, { plastics: this.plastics }), true);
  }

  private async serve(
    request: IncomingMessage,
    response: ServerResponse,
    match: RegExpMatchArray,
    entry: LogEntry,
    read: boolean,
    handler: (body: Json, match: RegExpMatchArray, response: ServerResponse) => void,
  ): Promise<void> {
    const parsed = request.method === 'GET' ? {} : await readJson(request, entry);
    if (!this.auth.authorized(request, response)) return;
    if (this.missing && read) return sendJson(response, this.missing, { error: 'not here' });
    if (!read && this.writesForbidden) return sendJson(response, 403, { message: 'operator role required' });
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return sendJson(response, 422, { message: 'body must be a JSON object' });
    handler(parsed as Json, match, response);
  }

  private newCode(): string {
    let code = '';
    do {
      this.codeSeed = (this.codeSeed * 1103515245 + 12345) % 2 ** 31;
      let n = this.codeSeed;
      code = '';
      for (let i = 0; i < 8; i += 1) {
        code += ALPHABET[n % 32];
        n = Math.floor(n / 32) + i * 7919;
      }
    } while (this.spools.has(code));
    return code;
  }

  /** Adds a spool as if received earlier. */
  addSpool(fields: Partial<FakeSpool> & Json = {}, receivedAt = '2025-03-01'): FakeSpool {
    const spool: FakeSpool = {
      code: this.newCode(),
      number: this.nextNumber++,
      manufacturer: 'Acme',
      name: 'Basic',
      material: 'PLA',
      material_family: 'PLA',
      color_name: 'Black',
      color_hex: '#111111',
      density: 1.24,
      diameter: 1.75,
      net_weight_g: 1000,
      spool_weight_g: 250,
      remaining_g: 1000,
      depleted: false,
      state: 'in_stock',
      binding: null,
      location: null,
      unit_price: 20,
      currency: 'EUR',
      ...fields,
    };
    this.spools.set(spool.code, spool);
    this.events.set(spool.code, [{ kind: 'received', grams: spool.net_weight_g, occurred_at: receivedAt, device_id: null, slot_id: null }]);
    return spool;
  }

  private withSpool(match: RegExpMatchArray, response: ServerResponse, write: boolean, then: (spool: FakeSpool) => void): void {
    const spool = this.spools.get(decodeURIComponent(match[1]));
    if (!spool) return sendJson(response, 404, { message: 'no such spool' });
    if (write && spool.state === 'written_off') return sendJson(response, 409, { message: 'spool is written off' });
    then(spool);
  }

  private note(spool: FakeSpool, kind: string, grams: number | null, binding: FakeSpool['binding'] = null): void {
    this.events.get(spool.code)?.push({ kind, grams, occurred_at: new Date().toISOString(), device_id: binding?.device_id ?? null, slot_id: binding?.slot_id ?? null });
  }

  private locate(spool: FakeSpool, body: Json, response: ServerResponse): void {
    if (!('location' in body) || (body.location !== null && typeof body.location !== 'string')) return sendJson(response, 422, { message: 'location must be text or null' });
    spool.location = body.location as string | null;
    sendJson(response, 200, { spool });
  }

  private bind(spool: FakeSpool, body: Json, response: ServerResponse): void {
    if (!Number.isInteger(body.device_id) || typeof body.system !== 'string') return sendJson(response, 422, { message: 'device_id and system are required' });
    spool.binding = { device_id: body.device_id as number, slot_id: String(body.slot_id), system: body.system };
    spool.state = 'loaded';
    this.note(spool, 'loaded', null, spool.binding);
    sendJson(response, 200, { spool });
  }

  private unbind(spool: FakeSpool, body: Json, response: ServerResponse): void {
    if ('grams_left' in body && typeof body.grams_left !== 'number') return sendJson(response, 422, { message: 'grams_left must be a number' });
    const binding = spool.binding;
    if (!binding) return sendJson(response, 409, { message: 'spool is not in a machine' });
    if (typeof body.grams_left === 'number') spool.remaining_g = body.grams_left;
    spool.binding = null;
    spool.state = 'in_stock';
    this.note(spool, 'unloaded', (body.grams_left as number | undefined) ?? null, binding);
    sendJson(response, 200, { spool });
  }

  private event(spool: FakeSpool, body: Json, response: ServerResponse): void {
    const grams = body.grams;
    if (body.kind !== 'adjusted' && body.kind !== 'written_off') return sendJson(response, 422, { message: 'kind must be adjusted or written_off' });
    if (typeof grams !== 'number' || grams < 0) return sendJson(response, 422, { message: 'grams must be a non-negative number' });
    if (body.kind === 'adjusted') {
      spool.remaining_g = grams;
      spool.depleted = grams === 0;
    } else {
      spool.remaining_g = 0;
      spool.state = 'written_off';
      spool.binding = null;
    }
    this.note(spool, body.kind, grams);
    sendJson(response, 200, { spool });
  }

  private batch(body: Json, response: ServerResponse): void {
    const status = this.batchStatuses.shift();
    if (status !== undefined && status >= 400) return sendJson(response, status, { message: status === 403 ? 'operator role required' : 'batch refused' });
    const required = ['received_at', 'currency', 'unit_price', 'quantity', 'manufacturer', 'name', 'material', 'density', 'diameter', 'net_weight_g'];
    const missing = required.find((key) => !(key in body));
    if (missing) return sendJson(response, 422, { message: `${missing} is required` });
    const nulls = Object.keys(body).find((key) => body[key] === null || body[key] === '');
    if (nulls) return sendJson(response, 422, { message: `${nulls} must be left out, not empty` });
    if (!Number.isInteger(body.quantity) || (body.quantity as number) < 1 || (body.quantity as number) > 200) return sendJson(response, 422, { message: 'quantity must be 1..200' });
    if (typeof body.unit_price !== 'string' || !/^\d{1,10}(\.\d{1,2})?$/.test(body.unit_price)) return sendJson(response, 422, { message: 'unit_price must be a decimal text' });
    const { quantity, received_at: receivedAt, unit_price: price, supplier: _s, document: _d, catalog_key: _c, ...fields } = body;
    const spools = Array.from({ length: quantity as number }, () =>
      this.addSpool(
        {
          // Fields the batch left out are unknown, not the defaults of a seeded spool.
          color_name: null,
          color_hex: null,
          material_family: null,
          spool_weight_g: null,
          location: null,
          ...fields,
          remaining_g: fields.net_weight_g as number,
          unit_price: Number(price),
        } as Json,
        receivedAt as string,
      ),
    );
    sendJson(response, 201, { spools });
  }

  private saveThresholds(body: Json, response: ServerResponse): void {
    const list = body.thresholds;
    if (!Array.isArray(list) || !list.every((t) => t && typeof t.material === 'string' && Number.isInteger(t.min_grams) && t.min_grams >= 0)) {
      return sendJson(response, 422, { message: 'thresholds must be a list of {material, min_grams}' });
    }
    this.thresholds = list as { material: string; min_grams: number }[];
    sendJson(response, 200, { thresholds: this.thresholds });
  }

  private parse(body: Json, response: ServerResponse): void {
    if (typeof body.filename !== 'string' || typeof body.data_base64 !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(body.data_base64)) {
      return sendJson(response, 422, { message: 'filename and data_base64 are required' });
    }
    this.lastInvoice = Buffer.from(body.data_base64, 'base64');
    if ('status' in this.invoice && typeof this.invoice.status === 'number') return sendJson(response, this.invoice.status, { message: 'invoice refused' });
    sendJson(response, 200, this.invoice);
  }
}
