// Camera servers of the fake printer: the camera server on 8080 (stream list
// and numbered single frames; WebRTC offers and the MSE socket are refused)
// and the MJPEG streamer on 80. Frames are flat grey JPEGs whose shade and
// comment carry the frame number, or pictures of the nozzle where a test puts it.
import type { IncomingMessage, ServerResponse } from 'node:http';

function segment(marker: number, payload: Buffer): Buffer {
  const head = Buffer.from([0xff, marker, 0, 0]);
  head.writeUInt16BE(payload.length + 2, 2);
  return Buffer.concat([head, payload]);
}

/**
 * A baseline greyscale JPEG whose 8 × 8 blocks are flat, each of the shade
 * `shadeAt(column, row)` gives, with `comment` in a COM segment. Only DC
 * coefficients are coded: every category has a 4-bit code (its own number)
 * and every block ends at once.
 */
export function blockJpeg(width: number, height: number, shadeAt: (column: number, row: number) => number, comment: string): Buffer {
  const bits: number[] = [];
  const put = (value: number, count: number) => {
    for (let bit = count - 1; bit >= 0; bit -= 1) bits.push((value >> bit) & 1);
  };
  let previous = 0;
  for (let row = 0; row < Math.ceil(height / 8); row += 1) {
    for (let column = 0; column < Math.ceil(width / 8); column += 1) {
      const dc = Math.round((Math.min(255, Math.max(0, shadeAt(column, row))) - 128) * 8);
      const diff = dc - previous;
      previous = dc;
      const category = diff === 0 ? 0 : Math.floor(Math.log2(Math.abs(diff))) + 1;
      put(category, 4);
      if (category > 0) put(diff > 0 ? diff : diff + (1 << category) - 1, category);
      put(0, 1); // end of block
    }
  }
  while (bits.length % 8) bits.push(1);
  const scan: number[] = [];
  for (let index = 0; index < bits.length; index += 8) {
    const byte = bits.slice(index, index + 8).reduce((acc, bit) => (acc << 1) | bit, 0);
    scan.push(byte);
    if (byte === 0xff) scan.push(0);
  }
  const counts = (length: number, symbols: number) => Array.from({ length: 16 }, (_, index) => (index === length - 1 ? symbols : 0));
  const dcTable = Buffer.from([0x00, ...counts(4, 12), ...Array.from({ length: 12 }, (_, category) => category)]);
  const acTable = Buffer.from([0x10, ...counts(1, 1), 0x00]);
  const frame = Buffer.from([8, height >> 8, height & 255, width >> 8, width & 255, 1, 1, 0x11, 0]);
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    segment(0xfe, Buffer.from(comment)),
    segment(0xdb, Buffer.from([0, ...Array(64).fill(1)])),
    segment(0xc0, frame),
    segment(0xc4, dcTable),
    segment(0xc4, acTable),
    segment(0xda, Buffer.from([1, 1, 0x00, 0, 63, 0])),
    Buffer.from(scan),
    Buffer.from([0xff, 0xd9]),
  ]);
}

export interface ImagePoint {
  x: number;
  y: number;
}

/** The nozzle's shade at `dx`, `dy` pixels from its tip: a dark heater block over a cone, a lit edge on its left; else null. */
function nozzleShade(dx: number, dy: number): number | null {
  if (dy > 0) return null;
  if (dy >= -48) {
    const half = 8 + (24 * -dy) / 48;
    if (Math.abs(dx) > half) return null;
    return dx < -half / 3 ? 225 : 70;
  }
  return dy >= -112 && Math.abs(dx) <= 56 ? 25 : null;
}

/** A 1280 × 720 picture of a light bed with the nozzle's tip at `tip`; each block takes the mean of its pixels. */
export function nozzleJpeg(tip: ImagePoint | null, comment: string): Buffer {
  const background = 150;
  return blockJpeg(
    1280,
    720,
    (column, row) => {
      if (!tip || Math.abs(column * 8 + 4 - tip.x) > 64 || row * 8 > tip.y + 8 || row * 8 + 8 < tip.y - 120) return background;
      let sum = 0;
      for (let y = 0; y < 8; y += 1) for (let x = 0; x < 8; x += 1) sum += nozzleShade(column * 8 + x + 0.5 - tip.x, row * 8 + y + 0.5 - tip.y) ?? background;
      return sum / 64;
    },
    comment,
  );
}

export class Camera {
  frames = 0;
  /** Where the nozzle's tip is in the picture; set, frames show the nozzle there (null: out of view). */
  nozzle: (() => ImagePoint | null) | null = null;

  next(): Buffer {
    this.frames += 1;
    if (this.nozzle) return nozzleJpeg(this.nozzle(), `frame ${this.frames}`);
    const shade = 60 + ((this.frames * 7) % 120);
    return blockJpeg(320, 240, () => shade, `frame ${this.frames}`);
  }

  /** Camera server on 8080. */
  server(request: IncomingMessage, response: ServerResponse): void {
    const url = new URL(request.url ?? '/', 'http://camera');
    if (url.pathname === '/api/streams') {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ camera1: { producers: [{ url: 'v4l2:device?video=/dev/video0' }], consumers: [] } }));
      return;
    }
    if (url.pathname === '/api/frame.jpeg') {
      const frame = this.next();
      response.writeHead(200, { 'Content-Type': 'image/jpeg', 'Content-Length': frame.length, 'X-Frame-Number': String(this.frames) });
      response.end(frame);
      return;
    }
    response.writeHead(url.pathname === '/api/webrtc' ? 500 : 404, { 'Content-Type': 'text/plain' });
    response.end(url.pathname === '/api/webrtc' ? 'webrtc/offer: no stream' : 'not found');
  }

  /** MJPEG streamer on 80: `/webcam/?action=stream|snapshot`. */
  streamer(request: IncomingMessage, response: ServerResponse): void {
    const url = new URL(request.url ?? '/', 'http://camera');
    if (url.pathname === '/') {
      // The web interface's index page.
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end('<!doctype html><title>Fluidd</title>');
      return;
    }
    const action = url.pathname === '/webcam/' ? url.searchParams.get('action') : null;
    if (action === 'snapshot') {
      const frame = this.next();
      response.writeHead(200, { 'Content-Type': 'image/jpeg', 'Content-Length': frame.length });
      response.end(frame);
      return;
    }
    if (action !== 'stream') {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'multipart/x-mixed-replace;boundary=frame', 'Cache-Control': 'no-store' });
    const send = () => {
      const frame = this.next();
      response.write(`--frame\r\nContent-Type: image/jpeg\r\nContent-Length: ${frame.length}\r\n\r\n`);
      response.write(frame);
      response.write('\r\n');
    };
    send();
    const timer = setInterval(send, 200);
    request.on('close', () => clearInterval(timer));
  }
}
