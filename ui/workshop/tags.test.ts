import { describe, expect, it } from 'vitest';
import { addButtonOpacity, dropBelow, initials, nextDensity, smallestRowGap, stopDistance, tagAfterRemoval, tagOpacity, type FlightMark, type TagDensity } from './tags';

const still = (stop: number, zoom = 0): FlightMark => ({ from: stop, fromGap: 0, to: stop, progress: 1, zoom });

describe('tag density', () => {
  it.each<[TagDensity, number, number, TagDensity]>([
    ['full', 200, 5, 'full'],
    ['full', 200, 6, 'mini'],
    ['full', 175, 5, 'full'],
    ['full', 169, 5, 'mini'],
    ['mini', 180, 5, 'mini'],
    ['mini', 186, 5, 'full'],
    ['mini', 108, 5, 'mini'],
    ['mini', 103, 12, 'micro'],
    ['micro', 115, 5, 'micro'],
    ['micro', 120, 5, 'mini'],
    ['micro', 400, 5, 'full'],
    ['full', 60, 5, 'micro'],
  ])('%s with a %d px gap among %d printers becomes %s', (current, gap, printers, next) => {
    expect(nextDensity(current, gap, printers)).toBe(next);
  });

  it('measures the smallest gap within rows only', () => {
    expect(
      smallestRowGap([
        { row: 0, x: 100 },
        { row: 0, x: 400 },
        { row: 1, x: 120 },
        { row: 0, x: 250 },
      ]),
    ).toBe(150);
    expect(
      smallestRowGap([
        { row: 0, x: 100 },
        { row: 1, x: 110 },
      ]),
    ).toBe(Infinity);
  });

  it('shortens names to initials', () => {
    expect([initials('Voron Printing Two'), initials('cabinet'), initials('  '), initials('ёж Б')]).toEqual(['VP', 'CA', '', 'ЁБ']);
  });
});

describe('tag opacity', () => {
  const base = { behind: false, ringOpen: false, hasFocus: false, stop: 2 };
  it.each<[string, Partial<typeof base>, FlightMark, number]>([
    ['full at the overview', {}, still(0), 1],
    ['gone at its own stop', {}, still(2, 1), 0],
    ['dimmed by 45 % at another printer, zoomed in', {}, still(3, 1), 0.55],
    ['half way to its stop', {}, { from: 0, fromGap: 0, to: 2, progress: 0.5, zoom: 0 }, 0.56],
    ['leaving its stop from the start', {}, { from: 2, fromGap: 0, to: 3, progress: 0.9, zoom: 0 }, 1],
    ['hidden behind the camera', { behind: true, hasFocus: true }, still(0), 0],
    ['hidden while its ring is open', { ringOpen: true }, still(0), 0],
    ['whole with keyboard focus', { hasFocus: true }, still(2, 1), 1],
  ])('%s', (_, over, flight, opacity) => {
    expect(tagOpacity({ ...base, ...over, flight })).toBeCloseTo(opacity, 9);
  });

  it('blends the distance along a flight that started part way', () => {
    expect(stopDistance(2, { from: 2, fromGap: 0.5, to: 3, progress: 0, zoom: 0 })).toBe(0.5);
    expect([addButtonOpacity(0), addButtonOpacity(0.25), addButtonOpacity(0.9)]).toEqual([1, 0.5, 0]);
  });
});

describe('tags clear of the header controls', () => {
  const rest = { left: 1500, top: 33, right: 1580, bottom: 63 };
  const toggle = { left: 1590, top: 33, right: 1700, bottom: 70 };
  it.each([
    ['a tag over the rest button drops under it', { left: 1450, top: 20, right: 1560, bottom: 50 }, 49],
    ['a tag spanning both drops under the lower one', { left: 1550, top: 40, right: 1620, bottom: 70 }, 36],
    ['a tag beside them stays', { left: 1200, top: 20, right: 1300, bottom: 50 }, 0],
    ['a tag under them stays', { left: 1500, top: 80, right: 1600, bottom: 110 }, 0],
  ])('%s', (_, tag, shift) => {
    expect(dropBelow(tag, [rest, toggle])).toBe(shift);
  });
});

describe('keyboard focus after a tag is removed', () => {
  const after = [
    { id: 'a', stop: 1 },
    { id: 'c', stop: 2 },
    { id: 'd', stop: 3 },
  ];
  it.each<[string, number, string | null, string | null]>([
    ['the tag now at the same tour place', 2, 'a', 'c'],
    ["the last one gone: the focused printer's tag", 4, 'a', 'a'],
    ['the last one gone and no printer focused', 4, null, null],
    ['the focused printer gone too', 4, 'b', null],
  ])('%s', (_, stop, focused, tag) => {
    expect(tagAfterRemoval(after, stop, focused)).toBe(tag);
  });
});
