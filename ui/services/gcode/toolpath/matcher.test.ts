import { describe, expect, it } from 'vitest';
import { catalogModelName, matchCatalogModel } from './matcher';

const catalog = {
  models: [
    { key: 'K1', name: 'Creatix K1', aliases: [] },
    { key: 'K1 Max', name: 'Creatix K1 Max', aliases: ['K1M'] },
    { key: 'mk4', name: 'Original MK4 (Input Shaper)', aliases: null },
    { key: 'twin-a', name: 'Twin Model', aliases: [] },
    { key: 'twin-b', name: 'Twin_Model', aliases: [] },
  ],
};

describe('matchCatalogModel', () => {
  it.each([
    ['k1', 'K1'],
    ['  K1 MAX ', 'K1 Max'],
    ['k1m', 'K1 Max'],
    ['creatix k1 max', 'K1 Max'],
    ['Original-MK4 Input Shaper', 'mk4'],
    ['twin model', 'twin-a'],
    ['Twin-Model', null],
    ['TwinModel', null],
    ['', null],
    ['   ', null],
    ['unknown printer', null],
    ['k1; drop table', null],
    ['---', null],
  ])('%j → %j', (name, key) => expect(matchCatalogModel(name, catalog)).toBe(key));

  it('needs a catalogue', () => expect(matchCatalogModel('K1', null)).toBeNull());
});

describe('catalogModelName', () => {
  it.each([
    ['K1 Max', 'Creatix K1 Max'],
    ['K1M', 'Creatix K1 Max'],
    ['X9', 'X9'],
    [null, null],
  ])('%j → %j', (key, name) => expect(catalogModelName(key, catalog)).toBe(name));
});
