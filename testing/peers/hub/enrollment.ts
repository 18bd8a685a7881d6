// Enrollment tickets: issuing (at most `hourlyLimit` an hour, then 429) and
// their status as the printer side moves them on. Tests play the printer:
// `bind` says the printer took the ticket (and puts its device in the device
// list, VPN offline until the test flips it), `expire` ends a ticket, and
// `forget` makes the hub answer 404 for it.
import { randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import type { Devices } from './devices.ts';
import { type LogEntry, readJson, type Routes, Scripts, sendJson } from './http.ts';

export type EnrollmentRoute = 'issue' | 'status';

export interface TicketRecord {
  ticket_id: number;
  expires_at: number;
  channel: string;
  install_command: string;
  printer_name: string;
  printer_model_key: string | null;
  state: 'pending' | 'bound' | 'expired' | 'refused';
  tunnel_up: boolean;
  device_id: number | null;
  enroll_status?: string;
  issuedAt: number;
  forgotten: boolean;
}

const TICKET_LIFE_S = 900;
const HOUR_MS = 3600_000;

export class Enrollment {
  readonly tickets: TicketRecord[] = [];
  hourlyLimit = 10;
  channel = 'stable';
  readonly scripted = new Scripts<EnrollmentRoute>();

  constructor(
    private readonly auth: Auth,
    private readonly devices: Devices,
  ) {}

  /** The most recently issued ticket. */
  get latest(): TicketRecord | undefined {
    return this.tickets.at(-1);
  }

  /** The printer took ticket `id`: bound to `deviceId` (null: the hub did not say which), with or without its tunnel up. */
  bind(id: number, deviceId: number | null, tunnelUp: boolean): void {
    const ticket = this.ticket(id);
    Object.assign(ticket, { state: 'bound', device_id: deviceId, tunnel_up: tunnelUp });
    if (deviceId !== null && !this.devices.items.some((item) => item.id === deviceId))
      this.devices.items.push({ id: deviceId, printer_name: ticket.printer_name, printer_model_key: ticket.printer_model_key, is_activated: true, vpn: { ip_address: '', online: tunnelUp } });
  }

  expire(id: number): void {
    this.ticket(id).state = 'expired';
  }

  forget(id: number): void {
    this.ticket(id).forgotten = true;
  }

  private ticket(id: number): TicketRecord {
    const ticket = this.tickets.find((t) => t.ticket_id === id);
    if (!ticket) throw new Error(`no ticket ${id}`);
    return ticket;
  }

  mount(routes: Routes): void {
    const on = (method: string, pattern: RegExp, route: EnrollmentRoute, handler: (request: IncomingMessage, response: ServerResponse, match: RegExpMatchArray, body: unknown) => unknown) =>
      routes.add(method, pattern, async (request, response, match, entry: LogEntry) => {
        const body = method === 'POST' ? await readJson(request, entry) : undefined;
        if (!this.auth.authorized(request, response) || this.scripted.answer(route, response)) return;
        await handler(request, response, match, body);
      });
    on('POST', /^\/api\/v1\/enrollment-tickets$/, 'issue', (request, response, _match, body) => {
      const fields = (typeof body === 'object' && body !== null ? body : {}) as Record<string, unknown>;
      if (typeof fields.printer_name !== 'string' || typeof fields.consent_version !== 'string') return sendJson(response, 422, { detail: 'printer_name and consent_version are required' });
      const now = Date.now();
      if (this.tickets.filter((t) => now - t.issuedAt < HOUR_MS).length >= this.hourlyLimit) return sendJson(response, 429, { detail: 'Too many enrollment tickets' });
      const code = randomBytes(12).toString('hex');
      const ticket: TicketRecord = {
        ticket_id: this.tickets.length + 1,
        expires_at: Math.floor(now / 1000) + TICKET_LIFE_S,
        channel: this.channel,
        install_command: `curl -fsSL https://${request.headers.host}/enroll/${code}/install.sh | sudo sh`,
        printer_name: fields.printer_name,
        printer_model_key: typeof fields.printer_model_key === 'string' ? fields.printer_model_key : null,
        state: 'pending',
        tunnel_up: false,
        device_id: null,
        issuedAt: now,
        forgotten: false,
      };
      this.tickets.push(ticket);
      sendJson(response, 201, { ticket_id: ticket.ticket_id, expires_at: ticket.expires_at, channel: ticket.channel, install_command: ticket.install_command });
    });
    on('GET', /^\/api\/v1\/enrollment-tickets\/(\d+)$/, 'status', (_request, response, match) => {
      const ticket = this.tickets.find((t) => String(t.ticket_id) === match[1]);
      if (!ticket || ticket.forgotten) return sendJson(response, 404, { detail: 'Ticket not found' });
      const { ticket_id, state, tunnel_up, device_id, enroll_status } = ticket;
      sendJson(response, 200, { ticket_id, state, tunnel_up, device_id, ...(enroll_status ? { enroll_status } : {}) });
    });
  }
}
