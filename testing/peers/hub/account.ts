// The account's deletion request: `GET` answers the current one (or null),
// `POST` files one unless a live one exists (409 with it). Switches: a 409
// without a request body, and failure (500) of both routes.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { type LogEntry, readJson, type Routes, sendJson } from './http.ts';

export interface DeletionRequest {
  id: number;
  status: 'pending' | 'approved' | 'rejected' | 'completed';
  created_at: string;
  reason: string | null;
}

export class Account {
  request: DeletionRequest | null = null;
  conflictWithoutRequest = false;
  fail = false;

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    routes.add('GET', /^\/api\/user\/deletion-request$/, (request, response) => this.read(request, response));
    routes.add('POST', /^\/api\/user\/deletion-request$/, (request, response, _match, entry) => this.file(request, response, entry));
  }

  private read(request: IncomingMessage, response: ServerResponse): void {
    if (!this.auth.authorized(request, response)) return;
    if (this.fail) return sendJson(response, 500, { detail: 'deletion service down' });
    sendJson(response, 200, { request: this.request });
  }

  private async file(request: IncomingMessage, response: ServerResponse, entry: LogEntry): Promise<void> {
    const body = (await readJson(request, entry)) as { reason?: unknown } | undefined;
    if (!this.auth.authorized(request, response)) return;
    if (this.fail) return sendJson(response, 500, { detail: 'deletion service down' });
    if (this.conflictWithoutRequest) return sendJson(response, 409, { detail: 'request exists' });
    if (this.request && this.request.status !== 'rejected') return sendJson(response, 409, { detail: 'request exists', request: this.request });
    const reason = typeof body?.reason === 'string' ? body.reason : null;
    this.request = { id: (this.request?.id ?? 0) + 1, status: 'pending', created_at: new Date().toISOString(), reason };
    sendJson(response, 201, { request: this.request });
  }
}
