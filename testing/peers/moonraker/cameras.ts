// Camera servers of the fake printer: the camera server on 8080 (stream list
// and numbered single frames; WebRTC offers and the MSE socket are refused)
// and the MJPEG streamer on 80. Frames are flat grey JPEGs whose shade and
// comment carry the frame number.
import type { IncomingMessage, ServerResponse } from 'node:http';

function segment(marker: number, payload: Buffer): Buffer {
  const head = Buffer.from([0xff, marker, 0, 0]);
  head.writeUInt16BE(payload.length + 2, 2);
  return Buffer.concat([head, payload]);
}

/** A baseline greyscale JPEG of one flat shade, with `comment` in a COM segment. */
export function flatJpeg(width: number, height: number, shade: number, comment: string): Buffer {
  const dc = Math.round((shade - 128) * 8);
  const category = dc === 0 ? 0 : Math.floor(Math.log2(Math.abs(dc))) + 1;
  const bits: number[] = [];
  const put = (value: number, count: number) => {
    for (let bit = count - 1; bit >= 0; bit -= 1) bits.push((value >> bit) & 1);
  };
  const blocks = Math.ceil(width / 8) * Math.ceil(height / 8);
  for (let block = 0; block < blocks; block += 1) {
    if (block === 0 && category > 0) {
      put(0b01, 2);
      put(dc > 0 ? dc : dc + (1 << category) - 1, category);
    } else put(0b00, 2);
    put(0, 1); // end of block
  }
  while (bits.length % 8) bits.push(1);
  const scan: number[] = [];
  for (let index = 0; index < bits.length; index += 8) {
    const byte = bits.slice(index, index + 8).reduce((acc, bit) => (acc << 1) | bit, 0);
    scan.push(byte);
    if (byte === 0xff) scan.push(0);
  }
  const counts = (length: number) => Array.from({ length: 16 }, (_, index) => (index === length - 1 ? (length === 2 ? 2 : 1) : 0));
  const dcTable = Buffer.from([0x00, ...counts(2), 0, category || 1]);
  const acTable = Buffer.from([0x10, ...counts(1), 0x00]);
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

export class Camera {
  frames = 0;

  next(): Buffer {
    this.frames += 1;
    return flatJpeg(320, 240, 60 + ((this.frames * 7) % 120), `frame ${this.frames}`);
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
