import { describe, expect, it } from 'vitest';
import { rackTagBottom, rackTagOpacity, spoolLabelLines, spoolsBeyondRack, type RackTagOpacityInput } from './rackTags';

const at = (over: Partial<RackTagOpacityInput>): RackTagOpacityInput => ({ behind: false, isTarget: false, hasFocus: false, zoom: 0, ...over });

describe('rack tag', () => {
  it.each<[string, Partial<RackTagOpacityInput>, number]>([
    ['overview', {}, 1],
    ['zoomed in on a printer', { zoom: 1 }, 0.55],
    ['half way', { zoom: 0.5 }, 0.775],
    ['rack as the target', { isTarget: true, zoom: 1 }, 1],
    ['keyboard focus', { hasFocus: true, zoom: 1 }, 1],
    ['behind the camera, even focused', { behind: true, hasFocus: true, isTarget: true }, 0],
  ])('opacity: %s', (_, over, opacity) => {
    expect(rackTagOpacity(at(over))).toBeCloseTo(opacity, 9);
  });

  it.each<[number, number, boolean, number]>([
    [40, 50, true, 134],
    [300, 50, true, 300],
    [40, 50, false, 40],
  ])('a tag at %d px, %d px high, standing out %s, has its bottom at %d px', (y, height, standsOut, bottom) => {
    expect(rackTagBottom(y, height, standsOut)).toBe(bottom);
  });

  it("counts the spools beyond the rack's 165 places", () => {
    expect([0, 165, 166, 400].map(spoolsBeyondRack)).toEqual([0, 0, 1, 235]);
  });
});

describe('spool label', () => {
  it.each<[string, { number: number | null; title: string; material: string }, string, [string, string]]>([
    ['number and title', { number: 42, title: 'Acme Shade', material: 'PLA' }, '750 g', ['№ 42 · Acme Shade', 'PLA · 750 g']],
    ['the title alone without a number', { number: null, title: 'Acme Shade', material: 'PETG' }, '1.2 kg', ['Acme Shade', 'PETG · 1.2 kg']],
    ['no title nor material', { number: 7, title: '', material: '' }, '0 g', ['№ 7', '0 g']],
  ])('%s', (_, spool, mass, lines) => {
    expect(spoolLabelLines(spool, mass)).toEqual(lines);
  });
});
