import { describe, expect, it } from 'vitest';
import { nextStop, WheelGesture, type NavAction } from './navigation';

describe('navigation', () => {
  it.each<[string, number, NavAction, number, number | null, number | null]>([
    ['next from the overview goes to printer 1', 0, 'next', 3, null, 1],
    ['next at the last printer does nothing', 3, 'next', 3, null, null],
    ['prev at printer 1 does nothing', 1, 'prev', 3, null, null],
    ['prev at the overview does nothing', 0, 'prev', 3, null, null],
    ['prev steps back', 3, 'prev', 3, null, 2],
    ['zoomOut goes to the overview', 2, 'zoomOut', 3, null, 0],
    ['zoomOut at the overview stays', 0, 'zoomOut', 3, null, null],
    ['zoomIn takes the aimed printer', 0, 'zoomIn', 3, 3, 3],
    ['zoomIn falls back to printer 1', 0, 'zoomIn', 3, null, 1],
    ['zoomIn ignores a vanished aim', 0, 'zoomIn', 3, 7, 1],
    ['zoomIn without printers stays', 0, 'zoomIn', 0, null, null],
  ])('%s', (_, stop, action, n, aimed, expected) => {
    expect(nextStop(stop, action, n, aimed)).toBe(expected);
  });
});

type Event = [dx: number, dy: number, at: number, line?: boolean];
const play = (events: Event[], silenceAt?: number) => {
  const wheel = new WheelGesture();
  const fired = events.map(([dx, dy, at, line]) => wheel.wheel(dx, dy, !!line, at)).filter(Boolean);
  if (silenceAt !== undefined) fired.push(wheel.silence(silenceAt));
  return fired.filter(Boolean);
};
const tail = (start: number, sizes: number[], sign = 1): Event[] => sizes.map((s, i) => [0, sign * s, start + i * 16]);

describe('wheel gestures', () => {
  it.each<[string, Event[], number | undefined, (NavAction | null)[]]>([
    ['a swipe with a long momentum tail fires once', tail(0, [10, 20, 30, 25, 20, 15, 12, 10, 8, 6, 5, 4, 3, 2, 1, 1, 1]), undefined, ['zoomOut']],
    ['reversing mid-tail fires the other action', [...tail(0, [20, 20, 15, 10]), ...tail(64, [15, 20], -1)], undefined, ['zoomOut', 'zoomIn']],
    [
      'two 4 px ticks fire once after 70 ms of silence',
      [
        [4, 0, 0],
        [4, 0, 30],
      ],
      100,
      ['next'],
    ],
    [
      'two ticks are not fired before the silence',
      [
        [4, 0, 0],
        [4, 0, 30],
      ],
      60,
      [],
    ],
    [
      'a long slow drift does not fire by silence',
      [
        [0, -2, 0],
        [0, -2, 20],
        [0, -2, 40],
        [0, -2, 60],
      ],
      200,
      [],
    ],
    ['one line of a line-mode wheel fires', [[0, -1, 0, true]], undefined, ['zoomIn']],
    [
      'horizontal swipes go prev',
      [
        [-15, 2, 0],
        [-20, 1, 10],
      ],
      undefined,
      ['prev'],
    ],
    [
      'a pause over 240 ms starts a new gesture',
      [
        [0, 20, 0],
        [0, 20, 300],
      ],
      undefined,
      [],
    ],
    ['a new flick after the tail fires again', [...tail(0, [30, 20, 10, 4, 3]), [0, 12, 300], [0, 25, 316]], undefined, ['zoomOut', 'zoomOut']],
  ])('%s', (_, events, silenceAt, fired) => {
    expect(play(events, silenceAt)).toEqual(fired);
  });
});
