// Writes the companion service's compact toolpath preview (`.pcode`) for the
// fake printer and the interface's decoder tests. Fields can be overridden to
// build broken bodies on purpose, and a gzip bomb stands in for a preview
// that never ends.
import { constants, crc32, deflateRawSync } from 'node:zlib';

export type PcodeOp =
  | { feature: number }
  | { tool: number }
  | { feedrate: number }
  | { widthUm: number; heightUm: number }
  | { travel: [number, number] }
  | { extrude: [number, number][] }
  | { raw: number[] };

export interface PcodeLayer {
  id: number;
  zUm: number;
  ops: PcodeOp[];
  /** The point count written in the table; by default the points the ops hold. */
  points?: number;
  /** The offset written in the table; by default where the layer's bytes start. */
  offset?: number;
}

export interface PcodeInput {
  version?: number;
  magic?: number;
  bounds?: [number, number, number, number, number, number];
  layerHeightsUm?: number[];
  layers: PcodeLayer[];
  /** The total point count written in the header; by default the sum of the layers. */
  totalPoints?: number;
}

function varint(value: bigint | number, out: number[]): void {
  let v = BigInt(value);
  do {
    let byte = Number(v & 0x7fn);
    v >>= 7n;
    if (v > 0n) byte |= 0x80;
    out.push(byte);
  } while (v > 0n);
}

const zigzag = (v: number) => (v >= 0 ? v * 2 : -v * 2 - 1);

function pointCount(ops: PcodeOp[]): number {
  return ops.reduce((sum, op) => sum + ('travel' in op ? 1 : 'extrude' in op ? op.extrude.length : 0), 0);
}

function layerBytes(ops: PcodeOp[]): number[] {
  const out: number[] = [];
  for (const op of ops) {
    if ('feature' in op) out.push(0x01, op.feature);
    else if ('tool' in op) out.push(0x02, op.tool);
    else if ('feedrate' in op) {
      out.push(0x03);
      varint(op.feedrate, out);
    } else if ('widthUm' in op) out.push(0x04, op.widthUm & 0xff, op.widthUm >> 8, op.heightUm & 0xff, op.heightUm >> 8);
    else if ('travel' in op) {
      out.push(0x05);
      varint(zigzag(op.travel[0]), out);
      varint(zigzag(op.travel[1]), out);
    } else if ('extrude' in op) {
      out.push(0x06);
      varint(op.extrude.length, out);
      for (const [dx, dy] of op.extrude) {
        varint(zigzag(dx), out);
        varint(zigzag(dy), out);
      }
    } else out.push(...op.raw);
  }
  return out;
}

export function encodePcode(input: PcodeInput): Uint8Array<ArrayBuffer> {
  const heights = input.layerHeightsUm ?? input.layers.map((layer) => layer.zUm);
  const streams = input.layers.map((layer) => layerBytes(layer.ops));
  const stream: number[] = [];
  const offsets = streams.map((bytes) => {
    const at = stream.length;
    stream.push(...bytes);
    return at;
  });
  const size = 44 + 4 * heights.length + 16 * input.layers.length + stream.length;
  const view = new DataView(new ArrayBuffer(size));
  view.setUint32(0, input.magic ?? 0x444f4350, true);
  view.setUint16(4, input.version ?? 1, true);
  (input.bounds ?? [0, 220, 0, 220, 0, 100]).forEach((v, i) => view.setFloat32(8 + 4 * i, v, true));
  const total = input.totalPoints ?? input.layers.reduce((sum, layer) => sum + (layer.points ?? pointCount(layer.ops)), 0);
  view.setUint32(32, input.layers.length, true);
  view.setUint32(36, total, true);
  view.setUint32(40, heights.length, true);
  heights.forEach((h, i) => view.setUint32(44 + 4 * i, h, true));
  const table = 44 + 4 * heights.length;
  input.layers.forEach((layer, i) => {
    view.setUint32(table + 16 * i, layer.id, true);
    view.setUint32(table + 16 * i + 4, layer.zUm, true);
    view.setUint32(table + 16 * i + 8, layer.offset ?? offsets[i], true);
    view.setUint32(table + 16 * i + 12, layer.points ?? pointCount(layer.ops), true);
  });
  const bytes = new Uint8Array(view.buffer);
  bytes.set(stream, table + 16 * input.layers.length);
  return bytes;
}

const MiB = 1 << 20;

/**
 * A gzip body that inflates to `mebibytes` MiB of zeros while holding about
 * 1 KiB per MiB: one MiB deflated and flushed to a byte boundary, repeated,
 * then an empty final block and the trailer of the whole.
 */
export function gzipBomb(mebibytes: number): Uint8Array<ArrayBuffer> {
  const zeros = Buffer.alloc(MiB);
  const block = deflateRawSync(zeros, { level: 9, finishFlush: constants.Z_FULL_FLUSH });
  let crc = 0;
  for (let i = 0; i < mebibytes; i++) crc = crc32(zeros, crc);
  const header = [0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff];
  const out = new Uint8Array(header.length + block.length * mebibytes + 2 + 8);
  out.set(header);
  for (let i = 0; i < mebibytes; i++) out.set(block, header.length + i * block.length);
  const tail = new DataView(out.buffer, out.length - 10);
  tail.setUint8(0, 0x03); // an empty final block of fixed codes
  tail.setUint32(2, crc, true);
  tail.setUint32(6, (mebibytes * MiB) % 2 ** 32, true);
  return out;
}
