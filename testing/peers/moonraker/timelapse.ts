// The timelapse plugin of the fake Moonraker: its settings and render call,
// and the "timelapse" file root with ranged downloads and deletes. It counts
// the preview and video requests served at the same time.
import type { IncomingMessage, ServerResponse } from 'node:http';

export interface TimelapseFile {
  content: Buffer;
  modified: number;
}

const TYPES: Record<string, string> = { mp4: 'video/mp4', webm: 'video/webm', jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png' };

export class Timelapse {
  /** Without the plugin the settings answer 404 and the server lists no "timelapse" component. */
  installed = true;
  /** Settings writes answer 500. */
  failSettingsPost = false;
  settings: Record<string, unknown> = { enabled: true, mode: 'layermacro', autorender: false, output_framerate: 30 };
  renders = 0;
  /** Milliseconds each file answer waits, so that parallel requests overlap. */
  delayMs = 0;
  inFlight = 0;
  peakInFlight = 0;
  files = new Map<string, TimelapseFile>();

  put(path: string, content: Buffer, modified: number): void {
    this.files.set(path, { content, modified });
  }

  /** Answers a timelapse request; false for every other path. */
  async handle(method: string, url: URL, request: IncomingMessage, response: ServerResponse, body: Record<string, unknown>): Promise<boolean> {
    const json = (status: number, value: unknown) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(value));
      return true;
    };
    const path = url.pathname;
    if (path === '/machine/timelapse/settings') {
      if (!this.installed) return json(404, { error: { code: 404, message: 'Not Found' } });
      if (method === 'POST') {
        if (this.failSettingsPost) return json(500, { error: { code: 500, message: 'Internal Server Error' } });
        Object.assign(this.settings, body);
      }
      return json(200, { result: this.settings });
    }
    if (path === '/machine/timelapse/render' && method === 'POST') {
      if (!this.installed) return json(404, { error: { code: 404, message: 'Not Found' } });
      this.renders += 1;
      return json(200, { result: { status: 'started' } });
    }
    if (path === '/server/files/list' && url.searchParams.get('root') === 'timelapse') {
      const list = [...this.files].map(([name, file]) => ({ path: name, modified: file.modified, size: file.content.length, permissions: 'rw' }));
      return json(200, { result: list });
    }
    const match = /^\/server\/files\/timelapse\/(.+)$/.exec(path);
    if (!match) return false;
    const name = match[1]!.split('/').map(decodeURIComponent).join('/');
    const file = this.files.get(name);
    if (!file) return json(404, { error: { code: 404, message: `File does not exist: timelapse/${name}` } });
    if (method === 'DELETE') {
      this.files.delete(name);
      return json(200, { result: { item: { path: name, root: 'timelapse' }, action: 'delete_file' } });
    }
    this.inFlight += 1;
    this.peakInFlight = Math.max(this.peakInFlight, this.inFlight);
    try {
      if (this.delayMs) await new Promise((resolve) => setTimeout(resolve, this.delayMs));
      serveBytes(request, response, file.content, TYPES[name.split('.').pop()!.toLowerCase()] ?? 'application/octet-stream');
    } finally {
      this.inFlight -= 1;
    }
    return true;
  }
}

/** Whole bytes, or the one range a Range header asks for (206). */
export function serveBytes(request: IncomingMessage, response: ServerResponse, content: Buffer, type: string): void {
  const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? '');
  if (!range) {
    response.writeHead(200, { 'Content-Type': type, 'Content-Length': content.length, 'Accept-Ranges': 'bytes' });
    response.end(content);
    return;
  }
  const size = content.length;
  const start = range[1] ? Number(range[1]) : Math.max(0, size - Number(range[2]));
  const end = range[1] && range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
  if (start >= size || start > end) {
    response.writeHead(416, { 'Content-Range': `bytes */${size}` });
    response.end();
    return;
  }
  response.writeHead(206, { 'Content-Type': type, 'Content-Length': end - start + 1, 'Content-Range': `bytes ${start}-${end}/${size}`, 'Accept-Ranges': 'bytes' });
  response.end(content.subarray(start, end + 1));
}
