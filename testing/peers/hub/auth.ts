// Bearer tokens the hub accepts; every API route asks `authorized` first.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { sendJson } from './http.ts';

export class Auth {
  readonly tokens = new Set<string>(['test-token']);
  // Accepts further tokens, e.g. those the identity-provider fake issued.
  verify: ((token: string) => boolean) | undefined;

  authorized(request: IncomingMessage, response: ServerResponse): boolean {
    const header = request.headers.authorization ?? '';
    const token = header.startsWith('Bearer ') ? header.slice(7) : undefined;
    if (token !== undefined && (this.tokens.has(token) || this.verify?.(token))) return true;
    sendJson(response, 401, { detail: 'Invalid token' });
    return false;
  }
}
