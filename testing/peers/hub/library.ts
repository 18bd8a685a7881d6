// The hub's G-code library: register a file by its SHA-256 (already held, or
// a storage upload URL), and finalize it with the data key and salt, which
// the hub checks by opening the stored container and hashing its content.
import { createHash } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { type LogEntry, readJson, type Routes, Scripts, sendJson } from './http.ts';
import type { Storage } from './storage.ts';
import { openContainer } from './zrn.ts';

const SHA256 = /^[0-9a-f]{64}$/;

export interface LibraryFile {
  filename: string;
  plain_size: number;
  state: 'registered' | 'finalized';
  cipher_size?: number;
  /** What describe calls saved (model key and source, nozzle, weight, …). */
  metadata?: Record<string, unknown>;
  /** An open order still needs the file: deleting it answers 409. */
  in_use?: boolean;
}

export type LibraryRoute = 'register' | 'finalize' | 'list' | 'describe' | 'delete';

export class Library {
  readonly files = new Map<string, LibraryFile>();
  // Replies a real hub would not give (null, no status, an http upload URL, a refused finalize).
  readonly scripted = new Scripts<LibraryRoute>();

  constructor(
    private readonly auth: Auth,
    private readonly storage: Storage,
  ) {}

  mount(routes: Routes): void {
    routes.add('POST', /^\/api\/v1\/gcode\/register$/, (request, response, _match, entry) => this.register(request, response, entry));
    routes.add('POST', /^\/api\/v1\/gcode\/([0-9a-f]{64})\/finalize$/, (request, response, match, entry) =>
      this.finalize(request, response, match[1], entry),
    );
    routes.add('GET', /^\/api\/v1\/gcode$/, (request, response) => this.list(request, response));
    routes.add('PATCH', /^\/api\/v1\/gcode\/([0-9a-f]{64})\/metadata$/, (request, response, match, entry) => this.describe(request, response, match[1], entry));
    routes.add('DELETE', /^\/api\/v1\/gcode\/([0-9a-f]{64})$/, (request, response, match) => this.remove(request, response, match[1]));
  }

  // The company's finalized files with what describe calls saved; 403, 404 or 503 by script.
  private list(request: IncomingMessage, response: ServerResponse): void {
    if (!this.auth.authorized(request, response) || this.scripted.answer('list', response)) return;
    const files = [...this.files]
      .filter(([, file]) => file.state === 'finalized')
      .map(([sha256, file]) => ({ sha256, filename: file.filename, plain_size: file.plain_size, in_use: file.in_use === true, ...file.metadata }));
    sendJson(response, 200, { files, used_bytes: files.reduce((sum, file) => sum + file.plain_size, 0) });
  }

  private async describe(request: IncomingMessage, response: ServerResponse, sha256: string, entry: LogEntry): Promise<void> {
    const body = (await readJson(request, entry)) as Record<string, unknown> | undefined;
    if (!this.auth.authorized(request, response) || this.scripted.answer('describe', response)) return;
    const file = this.files.get(sha256);
    if (!file) return sendJson(response, 404, { error: 'unknown file' });
    file.metadata = { ...file.metadata, ...body };
    sendJson(response, 200, { sha256, ...file.metadata });
  }

  private remove(request: IncomingMessage, response: ServerResponse, sha256: string): void {
    if (!this.auth.authorized(request, response) || this.scripted.answer('delete', response)) return;
    const file = this.files.get(sha256);
    if (!file) return sendJson(response, 404, { error: 'unknown file' });
    if (file.in_use) return sendJson(response, 409, { error: 'file is used by an open order' });
    this.files.delete(sha256);
    response.writeHead(204);
    response.end();
  }

  // Marks a file as held, as if uploaded earlier.
  hold(sha256: string, filename = 'held.gcode', metadata?: Record<string, unknown>, plainSize = 0): void {
    this.files.set(sha256, { filename, plain_size: plainSize, state: 'finalized', metadata });
  }

  private async register(request: IncomingMessage, response: ServerResponse, entry: LogEntry): Promise<void> {
    const body = (await readJson(request, entry)) as Record<string, unknown> | undefined;
    if (!this.auth.authorized(request, response) || this.scripted.answer('register', response)) return;
    const { filename, plain_size: plainSize, segment_size: segmentSize, sha256 } = body ?? {};
    if (typeof filename !== 'string' || !Number.isSafeInteger(plainSize) || segmentSize !== 1048576 || typeof sha256 !== 'string' || !SHA256.test(sha256)) {
      return sendJson(response, 422, { error: 'invalid register body' });
    }
    if (this.files.get(sha256)?.state === 'finalized') return sendJson(response, 200, { status: 'exists', upload_url: null });
    this.files.set(sha256, { filename, plain_size: plainSize as number, state: 'registered' });
    sendJson(response, 201, { status: 'upload', upload_url: this.storage.uploadUrl(sha256), expires_in: 900 });
  }

  private async finalize(request: IncomingMessage, response: ServerResponse, sha256: string, entry: LogEntry): Promise<void> {
    const body = (await readJson(request, entry)) as Record<string, unknown> | undefined;
    if (!this.auth.authorized(request, response) || this.scripted.answer('finalize', response)) return;
    const file = this.files.get(sha256);
    if (!file) return sendJson(response, 404, { error: 'not registered' });
    const blob = this.storage.blobs.get(sha256);
    if (!blob) return sendJson(response, 409, { error: 'nothing uploaded' });
    const { cipher_size: cipherSize, dek, salt } = body ?? {};
    const key = Buffer.from(typeof dek === 'string' ? dek : '', 'base64');
    const saltBytes = Buffer.from(typeof salt === 'string' ? salt : '', 'base64');
    if (cipherSize !== blob.length) return sendJson(response, 422, { error: `cipher size ${String(cipherSize)} differs from ${blob.length} stored` });
    if (key.length !== 32 || saltBytes.length !== 16 || !saltBytes.equals(blob.subarray(8, 24))) {
      return sendJson(response, 422, { error: 'key material does not fit the container' });
    }
    let plain: Buffer;
    try {
      plain = openContainer(blob, key);
    } catch (error) {
      return sendJson(response, 422, { error: (error as Error).message });
    }
    if (createHash('sha256').update(plain).digest('hex') !== sha256) return sendJson(response, 422, { error: 'content does not match its id' });
    file.state = 'finalized';
    file.cipher_size = blob.length;
    response.writeHead(204);
    response.end();
  }
}
