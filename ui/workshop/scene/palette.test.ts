import { expect, test } from 'vitest';
import { rgbOf } from './palette';

test.each([
  ['#FF8000', [1, 128 / 255, 0]],
  [' #00ff00 ', [0, 1, 0]],
  [0xffd23f, [1, 210 / 255, 63 / 255]],
  ['#FF80', null],
  ['red', null],
  ['#GG0000', null],
  ['rgb(1,2,3)', null],
  [-1, null],
  [0x1000000, null],
  [1.5, null],
  [null, null],
  [undefined, null],
] as const)('%j is the colour %j', (colour, rgb) => {
  const got = rgbOf(colour);
  if (rgb === null) expect(got).toBeNull();
  else got!.forEach((v, k) => expect(v).toBeCloseTo(rgb[k]!, 9));
});
