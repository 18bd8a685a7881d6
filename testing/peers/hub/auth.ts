// Bearer tokens the hub accepts; every API route asks `authorized` first.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { sendJson } from './http.ts';

export class Auth {
  readonly tokens = new Set<string>(['test-token']);
  // Also accepts the tokens this says yes to (an identity-provider fake's).
  accept: (token: string) => boolean = () => false;

  authorized(request: IncomingMessage, response: ServerResponse): boolean {
    const header = request.headers.authorization ?? '';
    if (header.startsWith('Bearer ') && (this.tokens.has(header.slice(7)) || this.accept(header.slice(7)))) return true;
    sendJson(response, 401, { detail: 'Invalid token' });
    return false;
  }
}
