// The hub's printer profiles, filament inventory and filament catalogue.
// `spools` null means the hub has no inventory (404); `failNext` answers the
// next inventory call with a status instead.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { type LogEntry, readJson, type Routes, sendJson } from './http.ts';

export interface FakeSpool {
  code: string;
  number?: number;
  state: 'in_stock' | 'loaded' | 'written_off';
  binding: { device_id: number | null; system: string; slot_id: string } | null;
  remaining_g: number;
  [field: string]: unknown;
}

export type InventoryCall = 'list' | 'bind' | 'unbind';

export class Filament {
  /** Model key → the profile answer. */
  profiles = new Map<string, Record<string, unknown>>();
  spools: FakeSpool[] | null = [];
  catalog: Record<string, unknown>[] = [];
  readonly failNext = new Map<InventoryCall, number>();

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    routes.add('GET', /^\/api\/printer-profile$/, (request, response) => this.profile(request, response));
    routes.add('GET', /^\/api\/v1\/filament\/spools$/, (request, response) => {
      if (this.refused(request, response, 'list')) return;
      sendJson(response, 200, { spools: this.spools });
    });
    routes.add('POST', /^\/api\/v1\/filament\/spools\/([^/]+)\/(bind|unbind)$/, (request, response, match, entry) =>
      this.change(request, response, decodeURIComponent(match[1]!), match[2] as 'bind' | 'unbind', entry),
    );
    routes.add('GET', /^\/api\/v1\/filament-catalog$/, (request, response) => {
      if (this.auth.authorized(request, response)) sendJson(response, 200, { filaments: this.catalog });
    });
  }

  private profile(request: IncomingMessage, response: ServerResponse): void {
    if (!this.auth.authorized(request, response)) return;
    const model = new URL(request.url ?? '/', 'https://fake.invalid').searchParams.get('model') ?? '';
    const profile = this.profiles.get(model);
    if (profile) sendJson(response, 200, { model, ...profile });
    else sendJson(response, 404, { error: 'no profile' });
  }

  /** Unauthorized, not deployed or a scripted failure: answered here. */
  private refused(request: IncomingMessage, response: ServerResponse, call: InventoryCall): boolean {
    if (!this.auth.authorized(request, response)) return true;
    const status = this.failNext.get(call);
    if (status !== undefined) {
      this.failNext.delete(call);
      sendJson(response, status, status === 500 ? { error: 'internal' } : { message: `refused with ${status}` });
      return true;
    }
    if (this.spools === null) {
      sendJson(response, 404, { error: 'inventory not deployed' });
      return true;
    }
    return false;
  }

  private async change(request: IncomingMessage, response: ServerResponse, code: string, call: 'bind' | 'unbind', entry: LogEntry): Promise<void> {
    const body = (await readJson(request, entry)) as Record<string, unknown> | undefined;
    if (this.refused(request, response, call)) return;
    const spool = this.spools!.find((item) => item.code === code && item.state !== 'written_off');
    if (!spool) return sendJson(response, 404, { message: 'no such spool' });
    if (call === 'bind') {
      const { device_id, system, slot_id } = body ?? {};
      if (typeof device_id !== 'number' || typeof system !== 'string' || typeof slot_id !== 'string') return sendJson(response, 422, { message: 'bad slot address' });
      for (const other of this.spools!) if (other.binding?.device_id === device_id && other.binding.system === system && other.binding.slot_id === slot_id) other.binding = null;
      spool.binding = { device_id, system, slot_id };
      spool.state = 'loaded';
    } else {
      const grams = body?.grams_left;
      if (grams !== undefined && (typeof grams !== 'number' || grams < 0 || grams > 10000)) return sendJson(response, 422, { message: 'bad grams_left' });
      spool.binding = null;
      spool.state = 'in_stock';
      if (typeof grams === 'number') spool.remaining_g = grams;
    }
    sendJson(response, 200, { spool });
  }
}
