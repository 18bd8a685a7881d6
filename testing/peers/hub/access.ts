// Who may use each device: the caller's own access, the access list with
// grant, change and revoke, the user directory, the company's members and
// its invitations. Switches: a lasting status per route (a 403 for a
// restricted list, a refused invitation), one-off scripted answers, and
// whether invitation mails reach their addressee.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { type LogEntry, readJson, type Routes, Scripts, sendJson } from './http.ts';

export type AccessRoute = 'me' | 'list' | 'grant' | 'change' | 'revoke' | 'lookup' | 'members' | 'invitations' | 'invite' | 'resend';

export interface AccessEntry {
  id: number;
  user_sub: string;
  role: string;
  granted_by?: string;
  expires_at?: string;
}

export interface MyAccess {
  role: string;
  modules: string[];
  effective_modules: string[];
}

export type Invitation = Record<'public_id' | 'email' | 'role' | 'status' | 'expires_at', string>;

const DEVICE_ROLES = new Set(['admin', 'operator', 'viewer']);
const COMPANY_ROLES = new Set(['OrgAdmin', 'Service', 'Operator', 'Viewer']);
const WEEK_MS = 7 * 24 * 3600_000;

export class DeviceAccess {
  // Per device id: the access list, and the caller's own access (null: none).
  readonly lists = new Map<string, AccessEntry[]>();
  readonly mine = new Map<string, MyAccess | null>();
  // The user directory by sub, and the company's member records as the hub sends them.
  readonly users = new Map<string, { sub: string; email: string; name: string }>();
  members: Record<string, unknown>[] = [];
  readonly invitations: Invitation[] = [];
  // The sub recorded as `granted_by` of new entries.
  callerSub = 'sub-owner';
  // Whether invitation mails are delivered (`email_sent`).
  deliverMail = true;
  // A status every call of a route answers until removed.
  readonly refusals = new Map<AccessRoute, number>();
  readonly scripted = new Scripts<AccessRoute>();
  private nextId = 1;

  constructor(private readonly auth: Auth) {}

  /** Sets a device's list and the caller's access to it. */
  setDevice(deviceId: number | string, mine: MyAccess | null, entries: Omit<AccessEntry, 'id'>[]): void {
    this.mine.set(String(deviceId), mine);
    this.lists.set(String(deviceId), entries.map((entry) => ({ id: this.nextId++, ...entry })));
  }

  mount(routes: Routes): void {
    const on = (method: string, pattern: RegExp, route: AccessRoute, handler: (response: ServerResponse, match: RegExpMatchArray, body: unknown) => unknown) =>
      routes.add(method, pattern, async (request: IncomingMessage, response: ServerResponse, match: RegExpMatchArray, entry: LogEntry) => {
        const body = method === 'GET' || method === 'DELETE' ? undefined : await readJson(request, entry);
        if (!this.auth.authorized(request, response) || this.scripted.answer(route, response)) return;
        const refused = this.refusals.get(route);
        if (refused) return sendJson(response, refused, { detail: refused === 403 ? 'Forbidden' : 'Refused' });
        await handler(response, match, body);
      });
    const field = (body: unknown, name: string) => (typeof body === 'object' && body !== null ? (body as Record<string, unknown>)[name] : undefined);
    const list = (match: RegExpMatchArray) => this.lists.get(decodeURIComponent(match[1]!));

    on('GET', /^\/api\/v1\/devices\/([^/]+)\/access\/me$/, 'me', (response, match) => {
      const id = decodeURIComponent(match[1]!);
      if (!this.mine.has(id)) return sendJson(response, 404, { detail: 'Device not found' });
      const mine = this.mine.get(id) ?? null;
      sendJson(response, 200, { status: 'ok', data: { access: mine, effective_modules: mine?.effective_modules ?? [] } });
    });
    on('GET', /^\/api\/v1\/devices\/([^/]+)\/access$/, 'list', (response, match) => {
      const entries = list(match);
      if (!entries) return sendJson(response, 404, { detail: 'Device not found' });
      sendJson(response, 200, { entries });
    });
    on('POST', /^\/api\/v1\/devices\/([^/]+)\/access$/, 'grant', (response, match, body) => {
      const entries = list(match);
      const sub = field(body, 'user_sub');
      const role = field(body, 'role');
      const expires = field(body, 'expires_at');
      if (!entries) return sendJson(response, 404, { detail: 'Device not found' });
      if (typeof sub !== 'string' || !this.users.has(sub)) return sendJson(response, 422, { detail: 'Unknown user' });
      if (typeof role !== 'string' || !DEVICE_ROLES.has(role)) return sendJson(response, 422, { detail: 'Invalid role' });
      if (expires !== undefined && (typeof expires !== 'string' || Number.isNaN(Date.parse(expires)))) return sendJson(response, 422, { detail: 'Invalid expiry' });
      if (entries.some((e) => e.user_sub === sub)) return sendJson(response, 409, { message: 'User already has access' });
      const granted: AccessEntry = { id: this.nextId++, user_sub: sub, role, granted_by: this.callerSub };
      if (typeof expires === 'string') granted.expires_at = expires;
      entries.push(granted);
      sendJson(response, 201, granted);
    });
    on('PUT', /^\/api\/v1\/devices\/([^/]+)\/access\/([^/]+)$/, 'change', (response, match, body) => {
      const found = list(match)?.find((e) => e.user_sub === decodeURIComponent(match[2]!));
      const role = field(body, 'role');
      const expires = field(body, 'expires_at');
      if (!found) return sendJson(response, 404, { detail: 'Access entry not found' });
      if (typeof role !== 'string' || !DEVICE_ROLES.has(role)) return sendJson(response, 422, { detail: 'Invalid role' });
      if (expires !== undefined && expires !== null && (typeof expires !== 'string' || Number.isNaN(Date.parse(expires))))
        return sendJson(response, 422, { detail: 'Invalid expiry' });
      found.role = role;
      if (typeof expires === 'string') found.expires_at = expires;
      else if (expires === null) delete found.expires_at;
      sendJson(response, 200, found);
    });
    on('DELETE', /^\/api\/v1\/devices\/([^/]+)\/access\/([^/]+)$/, 'revoke', (response, match) => {
      const entries = list(match);
      const at = entries?.findIndex((e) => e.user_sub === decodeURIComponent(match[2]!)) ?? -1;
      if (!entries || at < 0) return sendJson(response, 404, { detail: 'Access entry not found' });
      entries.splice(at, 1);
      sendJson(response, 200, {});
    });
    on('POST', /^\/api\/v1\/users\/lookup$/, 'lookup', (response, _match, body) => {
      const subs = field(body, 'subs');
      if (!Array.isArray(subs)) return sendJson(response, 422, { detail: 'subs must be a list' });
      sendJson(response, 200, { users: subs.flatMap((sub) => (typeof sub === 'string' && this.users.has(sub) ? [this.users.get(sub)] : [])) });
    });
    on('GET', /^\/api\/v1\/company\/members$/, 'members', (response) => sendJson(response, 200, this.members));
    on('GET', /^\/api\/v1\/company\/invitations$/, 'invitations', (response) => sendJson(response, 200, { invitations: this.invitations }));
    on('POST', /^\/api\/v1\/company\/invitations$/, 'invite', (response, _match, body) => {
      const email = field(body, 'email');
      const role = field(body, 'role');
      if (typeof email !== 'string' || !/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email)) return sendJson(response, 422, { detail: 'Invalid e-mail' });
      if (typeof role !== 'string' || !COMPANY_ROLES.has(role)) return sendJson(response, 422, { detail: 'Invalid role' });
      const invitation: Invitation = { public_id: `inv-${this.nextId++}`, email, role, status: 'pending', expires_at: new Date(Date.now() + WEEK_MS).toISOString() };
      this.invitations.push(invitation);
      sendJson(response, 201, { ...invitation, email_sent: this.deliverMail });
    });
    on('POST', /^\/api\/v1\/company\/invitations\/([^/]+)\/resend$/, 'resend', (response, match) => {
      const invitation = this.invitations.find((i) => i.public_id === decodeURIComponent(match[1]!));
      if (!invitation) return sendJson(response, 404, { detail: 'Invitation not found' });
      invitation.expires_at = new Date(Date.now() + WEEK_MS).toISOString();
      sendJson(response, 200, { ...invitation, email_sent: this.deliverMail });
    });
  }
}
