// Pictures for the tests: PNG files put together chunk by chunk, and the
// hostile report pictures built from two small JPEG files made with libjpeg
// (16 × 16 gray at quality 75: baseline, and progressive in libjpeg's
// standard scans).
import { crc32, deflateSync } from 'node:zlib';

/** PNG file bytes: the header says width × height with 8-bit samples of colour type `colour`; `rows` are the filtered rows the data holds. */
export function pngFile(width: number, height: number, colour: number, rows: Buffer): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, colour, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

const baseline = Buffer.from(
  '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAAQABABAREA/8QA' +
    'HwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3' +
    'ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3' +
    '+Pn6/9oACAEBAAA/AOT8HaP/AKv5a9Q13Vv+EL8DXOpRfLfS4trLjP75wcN90j5QGfBGDtx3rP8AB2j/AOr+WuP+Imrf8JH45Gm2/Njo262Tj70xI81uVBHICYyR+7yPvV//2Q==',
  'base64',
);
const progressive = Buffer.from(
  '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wgALCAAQABABAREA/8QA' +
    'FgABAQEAAAAAAAAAAAAAAAAABQQG/9oACAEBAAAAASdROP8A/8QAGBAAAwEBAAAAAAAAAAAAAAAAAAMEFAX/2gAIAQEAAQUCjSPbihjSdFui7//EAB8QAAEDAwUAAAAAAAAAAAAAAAAB' +
    'AgMTIjJBYXGB8P/aAAgBAQAGPwJB0iZrazkQptwht719sf/EAB0QAAEEAgMAAAAAAAAAAAAAAAABMUFRYYEhkeH/2gAIAQEAAT8hoDIu4y0crooGWpGZm16P/9oACAEBAAAAEA//xAAa' +
    'EAEAAwEBAQAAAAAAAAAAAAABESExAEEQ/9oACAEBAAE/EOjyaa5pY0KEKQ09+RB2YvRNglhGU0c//9k=',
  'base64',
);

/** The JPEG with its frame header saying width × height. */
function framed(jpeg: Buffer, width: number, height: number): Buffer {
  const out = Buffer.from(jpeg);
  const frame = out.indexOf(Buffer.from([0xff, 0xc0]));
  out.writeUInt16BE(height, frame + 5);
  out.writeUInt16BE(width, frame + 7);
  return out;
}

/** Gray rows of `columns` pixels, unfiltered. */
const grayRows = (columns: number, rows: number) => Buffer.alloc((columns + 1) * rows);

const inner = framed(baseline, 32767, 32767).subarray(2);
const length = Buffer.alloc(2);
length.writeUInt16BE(inner.length + 2);
const lastScan = progressive.lastIndexOf(Buffer.from([0xff, 0xda]));
const whole = pngFile(64, 48, 0, grayRows(64, 48));

export const hostilePictures = {
  // A stuffed byte pair right after SOI: a reader that takes FF 00 for a
  // segment skips the real 32767 × 32767 frame and finds a 1 × 1 one the
  // decoder never reaches.
  stuffedJpeg: Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0x00]), length, inner, Buffer.from([0xff, 0xc0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xff, 0xd9])]),
  progressiveJpeg: progressive,
  // The last scan of the progressive JPEG 600 times more.
  rescannedJpeg: Buffer.concat([
    progressive.subarray(0, lastScan),
    ...Array.from({ length: 601 }, () => progressive.subarray(lastScan, progressive.length - 2)),
    Buffer.from([0xff, 0xd9]),
  ]),
  jpegOf16000001Pixels: framed(baseline, 24961, 641),
  pngOf16000001Pixels: pngFile(24961, 641, 0, grayRows(1, 1)),
  // Its header says 1 × 1; its data holds 2000 × 2000 pixels.
  pngWithMoreDataThanItsHeader: pngFile(1, 1, 0, grayRows(2000, 2000)),
  pngCutInsideIhdr: whole.subarray(0, 20),
  pngCutInsideIdat: whole.subarray(0, whole.length - 20),
};
