// The object storage the hub hands upload URLs for: PUT /blobs/<id>?sig=…
// stores the body. Modes for failures: `forbid-midway` answers 403 once half
// the body has arrived and stores nothing; `ok-partial` answers 200 at that
// point and reads no more; `slow` reads at about 4 MiB/s. The storage checks its signature
// parameter and never wants hub headers.
import { randomBytes } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { type LogEntry, Routes, sendJson } from './http.ts';

export type StorageMode = 'normal' | 'forbid-midway' | 'ok-partial' | 'slow';

const SLOW_BYTES_PER_TICK = 64 * 1024;
const SLOW_TICK_MS = 16;

export class Storage {
  mode: StorageMode = 'normal';
  origin = '';
  readonly blobs = new Map<string, Buffer>();
  private readonly signatures = new Map<string, string>();
  readonly routes: Routes;

  constructor(log: LogEntry[]) {
    this.routes = new Routes('storage', log);
    this.routes.add('PUT', /^\/blobs\/([0-9a-f]{64})$/, (request, response, match, entry) =>
      this.put(request, response, match[1], entry),
    );
  }

  // A fresh signed upload URL for the blob `id`.
  uploadUrl(id: string): string {
    const signature = randomBytes(16).toString('hex');
    this.signatures.set(id, signature);
    return `${this.origin}/blobs/${id}?sig=${signature}`;
  }

  private put(request: IncomingMessage, response: ServerResponse, id: string, entry: LogEntry): void {
    const signature = new URL(request.url ?? '/', 'https://fake.invalid').searchParams.get('sig');
    if (!signature || this.signatures.get(id) !== signature) return sendJson(response, 403, { error: 'SignatureDoesNotMatch' });
    const declared = Number(request.headers['content-length'] ?? NaN);
    if (!Number.isSafeInteger(declared)) return sendJson(response, 411, { error: 'MissingContentLength' });
    const pieces: Buffer[] = [];
    let received = 0;
    let answered = false;
    // Answers before the body is complete. A refusal drains the rest of the
    // body unread, as storages do; an early success stops reading, and the
    // client ends the connection.
    const answerEarly = (status: number, body: unknown) => {
      answered = true;
      if (status >= 300) {
        request.resume();
        response.setHeader('connection', 'close');
      } else {
        request.pause();
      }
      sendJson(response, status, body);
    };
    const onPiece = (piece: Buffer) => {
      if (answered) return;
      pieces.push(piece);
      received += piece.length;
      entry.bytes = received;
      if (received * 2 >= declared && received < declared) {
        if (this.mode === 'forbid-midway') answerEarly(403, { error: 'AccessDenied', message: 'upload window closed' });
        else if (this.mode === 'ok-partial') answerEarly(200, { ok: true });
      }
      if (this.mode === 'slow') {
        request.pause();
        setTimeout(() => request.resume(), Math.ceil((piece.length / SLOW_BYTES_PER_TICK) * SLOW_TICK_MS));
      }
    };
    request.on('data', onPiece);
    request.on('end', () => {
      if (answered) return;
      this.blobs.set(id, Buffer.concat(pieces));
      sendJson(response, 200, { stored: received });
    });
  }
}
