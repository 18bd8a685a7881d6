import { describe, expect, it } from 'vitest';
import { cellWidth, columnsFor, heightFromDrag, tilePixelWidth, widthFromDrag } from './geometry';
import { applyLayoutOp, defaultLayout, isDensityActive, normaliseLayout, parseLayout, type Layout } from './layout';
import { createRegistry, tileContentHeight, widgetDefs } from './widgetDefs';

const layoutOf = (tiles: Layout['tiles']): Layout => ({ version: 1, tiles });

describe('widget registry', () => {
  it('refuses a repeated id and keeps registry order', () => {
    expect(() =>
      createRegistry([
        { id: 'a', category: 'panel' },
        { id: 'a', category: 'view' },
      ]),
    ).toThrow('Duplicate widget id: a');
    expect(widgetDefs.list()).toHaveLength(27);
    expect(widgetDefs.byCategory('view').map((widget) => widget.id)[0]).toBe('webcam');
  });

  it.each([
    ['motion', undefined, null],
    ['webcam', undefined, null],
    ['console', undefined, 440],
    ['config', 300, 300],
  ])('%s content height with %s', (id, hPx, height) => expect(tileContentHeight(widgetDefs.get(id)!, hPx)).toBe(height));
});

describe('stored layouts', () => {
  it('reads only objects with a tile list and drops malformed tiles', () => {
    expect(parseLayout('not json')).toBeNull();
    expect(parseLayout('{"tiles":3}')).toBeNull();
    expect(
      parseLayout(
        JSON.stringify({
          tiles: [
            { widgetId: 'motion', w: 6, h: 'x' },
            { widgetId: 'macros', w: 6, h: 8, hPx: 'tall' },
            { w: 1, h: 1 },
          ],
        }),
      ),
    ).toEqual(layoutOf([{ widgetId: 'macros', w: 6, h: 8 }]));
  });

  it('keeps the first known tile of each id and clamps sizes', () => {
    const stored = layoutOf([
      { widgetId: 'nope', w: 6, h: 6 },
      { widgetId: 'motion', w: 20, h: 1, hPx: 90 },
      { widgetId: 'motion', w: 4, h: 4 },
      { widgetId: 'reelmark', w: 2, h: 8, hPx: 5000.4 },
    ]);
    expect(normaliseLayout(stored, widgetDefs).tiles).toEqual([
      { widgetId: 'motion', w: 12, h: 4, hPx: 160 },
      { widgetId: 'reelmark', w: 8, h: 8, hPx: 2000 },
    ]);
  });
});

describe('layout operations', () => {
  const base = defaultLayout(widgetDefs);

  it('adds once, removes, reorders to the target index', () => {
    const added = applyLayoutOp(base, { kind: 'add', widgetId: 'console' }, widgetDefs);
    expect(added.tiles.at(-1)).toEqual({ widgetId: 'console', w: 6, h: 10 });
    expect(applyLayoutOp(added, { kind: 'add', widgetId: 'console' }, widgetDefs)).toBe(added);
    expect(applyLayoutOp(base, { kind: 'remove', widgetId: 'console' }, widgetDefs)).toBe(base);
    const moved = applyLayoutOp(base, { kind: 'reorder', dragged: 'printer-info', target: 'temperature-chart' }, widgetDefs);
    expect(moved.tiles.slice(0, 3).map((tile) => tile.widgetId)).toEqual(['temperature-control', 'printer-info', 'temperature-chart']);
  });

  it('sets and clears heights, and sets density within minimum widths', () => {
    const tall = applyLayoutOp(base, { kind: 'setHeight', widgetId: 'motion', px: 50 }, widgetDefs);
    expect(tall.tiles.find((tile) => tile.widgetId === 'motion')?.hPx).toBe(160);
    expect(applyLayoutOp(tall, { kind: 'setHeight', widgetId: 'motion', px: null }, widgetDefs).tiles.find((tile) => tile.widgetId === 'motion')).not.toHaveProperty('hPx');
    const dense = applyLayoutOp(
      layoutOf([
        { widgetId: 'reelmark', w: 8, h: 10 },
        { widgetId: 'sensors', w: 4, h: 3 },
      ]),
      { kind: 'setDensity', span: 4 },
      widgetDefs,
    );
    expect(dense.tiles.map((tile) => tile.w)).toEqual([8, 4]);
  });

  it.each([
    [[6, 6, 4], 6, true],
    [[6, 4, 3], 6, false],
    [[6, 4, 3], 4, false],
  ])('widths %j, span %d active: %s', (widths, span, active) =>
    expect(
      isDensityActive(
        widths.map((w) => ({ widgetId: 'x', w, h: 1 })),
        span,
      ),
    ).toBe(active),
  );
});

describe('grid geometry', () => {
  it.each([
    [650, 1],
    [700, 8],
    [819, 8],
    [820, 12],
  ])('%d px has %d columns', (width, columns) => expect(columnsFor(width)).toBe(columns));

  it('measures tiles and resize drags', () => {
    const cell = cellWidth(1200, 12);
    expect(cell).toBeCloseTo((1200 - 176) / 12);
    expect(tilePixelWidth(6, cell)).toBeCloseTo(6 * cell + 80);
    expect(widthFromDrag(6, 2 * (cell + 16) + 5, cell, 4, 12)).toBe(8);
    expect(widthFromDrag(6, -10 * (cell + 16), cell, 4, 12)).toBe(4);
    expect(heightFromDrag(120, -60)).toBe(120);
    expect(heightFromDrag(300, -500)).toBe(160);
    expect(heightFromDrag(300, 5000)).toBe(2000);
  });
});
