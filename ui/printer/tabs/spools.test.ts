import { describe, expect, it } from 'vitest';
import { spoolsOf } from './spools';

describe('spools', () => {
  it('derives weights and fill, and drops archived spools', () => {
    const spools = spoolsOf({
      result: [
        { id: 1, initial_weight: 1000, used_weight: 250, filament: { material: 'PLA', vendor: { name: 'Acme' }, color_hex: 'ff0000', diameter: 1.75 } },
        { id: 2, archived: true, filament: {} },
        { id: 3, remaining_weight: 1200, filament: { name: 'Tough', weight: 1000 } },
      ],
    });
    expect(spools.map((spool) => [spool.id, spool.name, spool.remaining, spool.initial, spool.fill, spool.colour])).toEqual([
      [1, 'Acme PLA', 750, 1000, 75, '#ff0000'],
      [3, 'Tough', 1200, 1000, 100, '#888'],
    ]);
  });

  it('accepts a bare list', () => {
    expect(spoolsOf([{ id: 7, filament: {} }]).map((spool) => [spool.id, spool.fill])).toEqual([[7, 0]]);
    expect(spoolsOf({ result: 'nope' })).toEqual([]);
  });
});
