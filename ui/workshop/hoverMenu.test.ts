import { describe, expect, it } from 'vitest';
import { HoverMenu } from './hoverMenu';
import { hasRingRoom } from './ring';

type Step = [at: number, event: 'printer' | 'printerOverMenu' | 'off' | 'offOverMenu' | 'menu' | 'moved' | 'flight' | 'openSticky' | 'stick', id?: string];

/** Replays pointer events and returns the open ring's printer after each. */
function replay(steps: Step[], room = true): (string | null)[] {
  const menu = new HoverMenu();
  return steps.map(([at, event, id]) => {
    if (event === 'printer' || event === 'printerOverMenu') menu.printer(id!, event === 'printerOverMenu', at, room, { x: 10, y: 10 });
    else if (event === 'off' || event === 'offOverMenu') menu.off(event === 'offOverMenu', at);
    else if (event === 'menu') menu.menu(at);
    else if (event === 'moved') menu.moved();
    else if (event === 'flight') menu.flight();
    else if (event === 'openSticky') menu.openSticky(id!, at, room);
    else menu.stick();
    return menu.open?.id ?? null;
  });
}

describe('hover menu', () => {
  it.each<[string, Step[], (string | null)[]]>([
    [
      'resting 150 ms on a printer opens its ring',
      [
        [0, 'printer', 'a'],
        [149, 'printer', 'a'],
        [150, 'printer', 'a'],
      ],
      [null, null, 'a'],
    ],
    [
      'passing over a printer opens nothing',
      [
        [0, 'printer', 'a'],
        [100, 'printer', 'b'],
        [200, 'printer', 'b'],
        [260, 'printer', 'b'],
      ],
      [null, null, null, 'b'],
    ],
    [
      'a neighbour reached over the open ring takes 340 ms',
      [
        [0, 'printer', 'a'],
        [150, 'printer', 'a'],
        [200, 'menu'],
        [200, 'printerOverMenu', 'b'],
        [500, 'menu'],
        [500, 'printerOverMenu', 'b'],
        [540, 'printerOverMenu', 'b'],
      ],
      [null, 'a', 'a', 'a', 'a', 'a', 'b'],
    ],
    [
      'leaving the ring closes it after 340 ms',
      [
        [0, 'printer', 'a'],
        [150, 'printer', 'a'],
        [300, 'off'],
        [489, 'off'],
        [490, 'off'],
      ],
      [null, 'a', 'a', 'a', null],
    ],
    [
      'the pointer over the menu keeps it open',
      [
        [0, 'printer', 'a'],
        [150, 'printer', 'a'],
        [1000, 'menu'],
        [1000, 'offOverMenu'],
        [1300, 'menu'],
        [1300, 'offOverMenu'],
      ],
      [null, 'a', 'a', 'a', 'a', 'a'],
    ],
    [
      'a ring opened by click stays when the pointer leaves',
      [
        [0, 'openSticky', 'a'],
        [5000, 'off'],
        [5000, 'printer', 'b'],
        [9000, 'printer', 'b'],
      ],
      ['a', 'a', 'a', 'a'],
    ],
    [
      'a hover ring made sticky stays too',
      [
        [0, 'printer', 'a'],
        [150, 'printer', 'a'],
        [160, 'stick'],
        [2000, 'off'],
      ],
      [null, 'a', 'a', 'a'],
    ],
    [
      'after a flight nothing opens until the pointer moves',
      [
        [0, 'flight'],
        [10, 'printer', 'a'],
        [500, 'printer', 'a'],
        [600, 'moved'],
        [600, 'printer', 'a'],
        [750, 'printer', 'a'],
      ],
      [null, null, null, null, null, 'a'],
    ],
  ])('%s', (_, steps, open) => {
    expect(replay(steps)).toEqual(open);
  });

  it('opens nothing without room, by hover or by click', () => {
    expect(
      replay(
        [
          [0, 'printer', 'a'],
          [150, 'printer', 'a'],
          [200, 'openSticky', 'a'],
        ],
        false,
      ),
    ).toEqual([null, null, null]);
  });

  it.each([
    [319, false],
    [320, true],
    [1200, true],
  ])('a usable width of %d px has room: %s', (width, room) => {
    expect(hasRingRoom(width)).toBe(room);
  });

  it('drops a gone printer, closes after five idle minutes and counts openings', () => {
    const menu = new HoverMenu();
    menu.openSticky('a', 0, true);
    const first = menu.open!.serial;
    menu.printers(['b']);
    expect(menu.open).toBeNull();
    menu.openSticky('b', 10, true, { byKeyboard: true });
    expect(menu.open).toMatchObject({ id: 'b', byKeyboard: true, pointer: null });
    expect(menu.open!.serial).toBeGreaterThan(first);
    menu.lastInput(0, 299_999);
    expect(menu.open?.id).toBe('b');
    menu.lastInput(0, 300_000);
    expect(menu.open).toBeNull();
    expect(menu.needsMove).toBe(true);
  });

  it('tells its owner when a resting candidate is due', () => {
    const menu = new HoverMenu();
    expect(menu.dueAt(false)).toBeNull();
    menu.printer('a', false, 1000, true, null);
    expect(menu.dueAt(false)).toBe(1150);
    expect(menu.dueAt(true)).toBe(1340);
  });
});
