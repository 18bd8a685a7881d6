import { expect, test } from 'vitest';
import { fnv1a } from './hash';

test.each([
  ['', 0x811c9dc5],
  ['a', 0xe40c292c],
  ['foobar', 0xbf9cf968],
  ['é', 513665217],
])('fnv1a(%j) = %i', (text, hash) => {
  expect(fnv1a(text)).toBe(hash);
});
