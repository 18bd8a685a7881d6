// Decoder of the companion service's compact toolpath preview (`.pcode`):
// a header, layer heights, a layer table and a byte-code point stream.
import { BodyTooLargeError, readStream } from '../../hub/boundedBody';
import { PointColumns, type PointList } from './model';

export class PcodeDecodeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'PcodeDecodeError';
  }
}

const MAGIC = 0x444f4350;
const HEADER_BYTES = 44;

class Reader {
  constructor(
    private readonly bytes: Uint8Array,
    public at: number,
  ) {}

  byte(): number {
    if (this.at >= this.bytes.length) throw new PcodeDecodeError('truncated .pcode data');
    return this.bytes[this.at++];
  }

  varint(): number {
    let value = 0;
    let scale = 1;
    for (let shift = 0; ; shift += 7) {
      if (shift > 63) throw new PcodeDecodeError('varint overflow');
      const byte = this.byte();
      value += (byte & 0x7f) * scale;
      if ((byte & 0x80) === 0) return value;
      scale *= 128;
    }
  }

  zigzag(): number {
    const v = this.varint();
    return v % 2 === 0 ? v / 2 : -(v + 1) / 2;
  }

  uint16(): number {
    return this.byte() | (this.byte() << 8);
  }
}

export function decodePcode(bytes: Uint8Array): PointList {
  if (bytes.length < HEADER_BYTES) throw new PcodeDecodeError('truncated .pcode data');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(0, true) !== MAGIC) throw new PcodeDecodeError('not a .pcode file');
  const version = view.getUint16(4, true);
  if (version !== 1) throw new PcodeDecodeError(`unsupported .pcode version ${version}`);
  const f = (i: number) => view.getFloat32(8 + 4 * i, true);
  const bounds = { minX: f(0), maxX: f(1), minY: f(2), maxY: f(3), minZ: f(4), maxZ: f(5) };
  const layerCount = view.getUint32(32, true);
  const total = view.getUint32(36, true);
  const heightCount = view.getUint32(40, true);

  const tableStart = HEADER_BYTES + 4 * heightCount;
  if (tableStart > bytes.length) throw new PcodeDecodeError('truncated .pcode layer Z array');
  const streamStart = tableStart + 16 * layerCount;
  if (streamStart > bytes.length) throw new PcodeDecodeError('truncated .pcode layer table');
  if (total > bytes.length - streamStart) throw new PcodeDecodeError('truncated .pcode point stream');

  const heights: number[] = [];
  for (let i = 0; i < heightCount; i++) heights.push(view.getUint32(HEADER_BYTES + 4 * i, true) / 1000);

  const table: { id: number; z: number; offset: number; points: number }[] = [];
  const ids = new Set<number>();
  for (let i = 0; i < layerCount; i++) {
    const at = tableStart + 16 * i;
    const id = view.getUint32(at, true);
    if (ids.has(id)) throw new PcodeDecodeError(`duplicate layer id ${id} in layer table`);
    ids.add(id);
    table.push({ id, z: view.getUint32(at + 4, true) / 1000, offset: view.getUint32(at + 8, true), points: view.getUint32(at + 12, true) });
  }

  const points = new PointColumns(Math.min(Math.max(total, 1), 1024));
  let decoded = 0;
  for (const entry of table) {
    const reader = new Reader(bytes, streamStart + entry.offset);
    let feature = 0;
    let tool = 0;
    let feedrate = 0;
    let width = 0;
    let height = 0;
    let x = 0;
    let y = 0;
    let inLayer = 0;
    const point = (travel: boolean) => {
      x += reader.zigzag() / 100;
      y += reader.zigzag() / 100;
      decoded++;
      inLayer++;
      if (decoded > total) throw new PcodeDecodeError(`expected ${total} points, decoded ${decoded}`);
      points.push(x, y, entry.z, entry.id, feature, tool, travel, feedrate, width, height);
    };
    while (inLayer < entry.points) {
      const opcode = reader.byte();
      switch (opcode) {
        case 0x01:
          feature = reader.byte();
          break;
        case 0x02:
          tool = reader.byte();
          break;
        case 0x03:
          feedrate = reader.varint();
          break;
        case 0x04:
          width = reader.uint16() / 1000;
          height = reader.uint16() / 1000;
          break;
        case 0x05:
          point(true);
          break;
        case 0x06:
          for (let n = reader.varint(); n > 0; n--) point(false);
          break;
        default:
          throw new PcodeDecodeError(`unknown opcode 0x${opcode.toString(16)}`);
      }
    }
  }
  if (decoded !== total) throw new PcodeDecodeError(`expected ${total} points, decoded ${decoded}`);
  return points.finish(heights, bounds);
}

/**
 * A preview past this many bytes, packed or unpacked, is refused. A move takes
 * 3 to 5 bytes in a `.pcode` against some 30 in G-code text, so the preview of
 * a 30 MB file is a few MB; 64 MiB stands for G-code of several hundred MB.
 */
export const PCODE_LIMIT = 64 * 1024 * 1024;

// Deflate turns 16 KiB into about 16 MiB at most: fed this much at a time,
// the inflater never makes much more than that past the limit.
const INFLATE_SLICE = 16 * 1024;

/** The body as it is, or gunzipped when it starts with the gzip magic; refused past `limit` bytes either way. */
export async function gunzipIfNeeded(bytes: Uint8Array, limit = PCODE_LIMIT): Promise<Uint8Array> {
  if (bytes.length > limit) throw new BodyTooLargeError(limit);
  if (bytes.length < 2 || bytes[0] !== 0x1f || bytes[1] !== 0x8b) return bytes;
  let at = 0;
  const source = new ReadableStream<Uint8Array<ArrayBuffer>>({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(at, at + INFLATE_SLICE));
      at += INFLATE_SLICE;
    },
  });
  return readStream(source.pipeThrough(new DecompressionStream('gzip')), limit);
}
