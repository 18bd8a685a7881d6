// The hub's production area as far as the print dialog uses it: the overview
// with its devices and their material slots, and order creation (403/409 by
// script). Created orders are kept for the tests to read.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { type LogEntry, readJson, type Routes, Scripts, sendJson } from './http.ts';

export type ProductionRoute = 'overview' | 'order';

export class Production {
  /** The overview's devices, as the hub sends them. */
  devices: Record<string, unknown>[] = [];
  readonly orders: Record<string, unknown>[] = [];
  readonly scripted = new Scripts<ProductionRoute>();

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    routes.add('GET', /^\/api\/v1\/production\/overview$/, (request, response) => this.overview(request, response));
    routes.add('POST', /^\/api\/v1\/production\/orders$/, (request, response, _match, entry) => this.order(request, response, entry));
  }

  private overview(request: IncomingMessage, response: ServerResponse): void {
    if (!this.auth.authorized(request, response) || this.scripted.answer('overview', response)) return;
    sendJson(response, 200, { devices: this.devices });
  }

  private async order(request: IncomingMessage, response: ServerResponse, entry: LogEntry): Promise<void> {
    const body = (await readJson(request, entry)) as Record<string, unknown> | undefined;
    if (!this.auth.authorized(request, response) || this.scripted.answer('order', response)) return;
    const order = { id: `order-${this.orders.length + 1}`, status: 'open', ...body };
    this.orders.push(order);
    sendJson(response, 201, order);
  }
}
