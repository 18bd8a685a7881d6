import { describe, expect, it } from 'vitest';
import { gzip } from './testGzip';
import { encodePcode, gzipBomb, type PcodeInput, type PcodeLayer } from '../../../../testing/peers/moonraker/pcode';
import { BodyTooLargeError } from '../../hub/boundedBody';
import { decodePcode, gunzipIfNeeded, PCODE_LIMIT } from './pcode';

const sample: PcodeInput = {
  bounds: [1, 2, 3, 4, 5, 6],
  layerHeightsUm: [200, 400],
  layers: [
    {
      id: 0,
      zUm: 200,
      ops: [
        { feature: 1 },
        { tool: 2 },
        { feedrate: 1800 },
        { widthUm: 450, heightUm: 200 },
        { travel: [1000, -500] },
        {
          extrude: [
            [10, 0],
            [0, 10],
            [-10, -10],
          ],
        },
      ],
    },
    { id: 1, zUm: 400, ops: [{ extrude: [[5, 5]] }] },
  ],
};

describe('decodePcode', () => {
  it('decodes travel and extrusion points with their running state', () => {
    const points = decodePcode(encodePcode(sample));
    expect(points.count).toBe(5);
    expect(points.layers).toEqual([0.2, 0.4]);
    expect(points.bounds).toEqual({ minX: 1, maxX: 2, minY: 3, maxY: 4, minZ: 5, maxZ: 6 });
    expect(Array.from(points.isTravel)).toEqual([1, 0, 0, 0, 0]);
    expect(Array.from(points.xs).map((v) => +v.toFixed(2))).toEqual([10, 10.1, 10.1, 10, 0.05]);
    expect(Array.from(points.ys).map((v) => +v.toFixed(2))).toEqual([-5, -5, -4.9, -5, 0.05]);
    expect(Array.from(points.layer)).toEqual([0, 0, 0, 0, 1]);
    expect(points.tool[1]).toBe(2);
    expect(points.featureType[1]).toBe(1);
    expect(points.feedrate[1]).toBe(1800);
    expect(points.width[1]).toBeCloseTo(0.45);
    expect(points.height[1]).toBeCloseTo(0.2);
    // Every layer starts from a fresh state.
    expect([points.tool[4], points.featureType[4], points.feedrate[4], points.width[4]]).toEqual([0, 0, 0, 0]);
    expect(points.zs[4]).toBeCloseTo(0.4);
  });

  it('rejects broken bodies with their message', () => {
    const valid = encodePcode(sample);
    const table: [string, Uint8Array][] = [
      ['truncated .pcode data', valid.slice(0, 43)],
      ['not a .pcode file', encodePcode({ ...sample, magic: 0x46445025 })],
      ['unsupported .pcode version 2', encodePcode({ ...sample, version: 2 })],
      ['truncated .pcode layer Z array', encodePcode({ layers: [], layerHeightsUm: [1, 2, 3] }).slice(0, 50)],
      ['truncated .pcode layer table', valid.slice(0, 44 + 8 + 20)],
      ['duplicate layer id 0 in layer table', encodePcode({ layers: [sample.layers[0], { ...sample.layers[1], id: 0 }] })],
      ['truncated .pcode point stream', encodePcode({ ...sample, totalPoints: 10_000 })],
      ['unknown opcode 0x7f', encodePcode({ layers: [{ id: 0, zUm: 0, ops: [{ raw: [0x7f] }], points: 1 }], totalPoints: 1 })],
      ['expected 4 points, decoded 5', encodePcode({ ...sample, totalPoints: 4 })],
      ['expected 6 points, decoded 5', encodePcode({ ...sample, totalPoints: 6 })],
      ['varint overflow', encodePcode({ layers: [{ id: 0, zUm: 0, ops: [{ raw: [0x03, ...Array(10).fill(0xff), 0x01] }, { travel: [0, 0] }] }], totalPoints: 1 })],
      ['truncated .pcode data', encodePcode({ layers: [{ id: 0, zUm: 0, ops: [{ extrude: [[1, 1]] }], points: 3 }], totalPoints: 1 })],
      ['truncated .pcode data', encodePcode({ layers: [{ id: 0, zUm: 0, ops: [{ travel: [1, 1] }], offset: 1_000_000 }] })],
    ];
    for (const [message, bytes] of table) expect(() => decodePcode(bytes), message).toThrow(message);
  });

  it('decodes a varint of 64 bits and the counts of the two point opcodes', () => {
    const big = encodePcode({
      layers: [
        {
          id: 3,
          zUm: 0,
          ops: [
            { feedrate: 2 ** 40 },
            {
              extrude: [
                [1, 1],
                [1, 1],
                [1, 1],
              ],
            },
            { travel: [1, 1] },
          ],
        },
      ],
    });
    const points = decodePcode(big);
    expect(points.count).toBe(4);
    expect(Array.from(points.isTravel)).toEqual([0, 0, 0, 1]);
    expect(points.layer[0]).toBe(3);
  });

  it('gunzips a compressed body and passes a plain one through', async () => {
    const plain = encodePcode(sample);
    expect(await gunzipIfNeeded(new Uint8Array(await gzip(plain)))).toEqual(plain);
    expect(await gunzipIfNeeded(plain)).toBe(plain);
  });
});

describe('the bound on a preview', () => {
  it('stops inflating a gzip bomb at the limit', async () => {
    const bomb = gzipBomb(256);
    expect(bomb.length).toBeLessThan(PCODE_LIMIT / 64);
    const outcome = await gunzipIfNeeded(bomb).then(
      (bytes) => `inflated whole: ${bytes.length} bytes`,
      (error: unknown) => error,
    );
    expect(outcome).toEqual(new BodyTooLargeError(PCODE_LIMIT));
  });

  it('refuses a plain body past the limit', async () => {
    await expect(gunzipIfNeeded(new Uint8Array(PCODE_LIMIT + 1))).rejects.toBeInstanceOf(BodyTooLargeError);
  });

  it('passes the preview of a 30 MB G-code file: 1.2 million moves in 300 layers', async () => {
    const moves = Array.from({ length: 4000 }, (_, i): [number, number] => [(i % 7) * 300 - 900, ((i * 5) % 11) * 200 - 1000]);
    const layers: PcodeLayer[] = Array.from({ length: 300 }, (_, n) => ({ id: n, zUm: 200 * (n + 1), ops: [{ feature: 1 }, { feedrate: 3000 }, { extrude: moves }] }));
    const plain = encodePcode({ layers });
    const unpacked = await gunzipIfNeeded(await gzip(plain));
    expect(Buffer.from(unpacked).equals(plain)).toBe(true);
    expect(decodePcode(unpacked).count).toBe(1_200_000);
  });
});
