import { describe, expect, it } from 'vitest';
import { arrowTargets } from './WorkshopArrows';
import type { PrinterView } from './viewModel';

const views = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `p${i + 1}`, stop: i + 1 }) as PrinterView);
const names = ({ prev, next }: ReturnType<typeof arrowTargets>) => [prev?.id ?? null, next?.id ?? null];

describe('arrow targets', () => {
  it.each<[number, number, (string | null)[]]>([
    [3, 0, [null, 'p1']],
    [3, 1, [null, 'p2']],
    [3, 2, ['p1', 'p3']],
    [3, 3, ['p2', null]],
    [1, 1, [null, null]],
  ])('%d printers at stop %d: previous and next %j', (count, stop, expected) => {
    expect(names(arrowTargets(views(count), stop))).toEqual(expected);
  });
});
