import { describe, expect, it } from 'vitest';
import { workshopCounters } from './counters';
import type { PrinterView } from './viewModel';

const NOW = 1_000_000_000;
const view = (state: PrinterView['state'], extra: Partial<PrinterView> = {}): PrinterView => ({ state, reasonKey: null, live: { status: 'idle' }, ...extra }) as PrinterView;
const printing = (progress: number, printDuration: number, lastCheck = NOW) => view('printing', { live: { status: 'printing', progress, printDuration, lastCheck } });

describe('workshop counters', () => {
  it('counts states and takes the nearest finish less the age of the last check', () => {
    const views = [
      printing(0.5, 3600), // 3600 s left
      printing(0.8, 4000, NOW - 90_000), // 1000 s left, checked 90 s ago
      printing(0.01, 100), // under 2 %: unknown
      view('awaiting'),
      view('error'),
      view('idle'),
    ];
    expect(workshopCounters(views, NOW, true)).toEqual({ printing: 3, awaiting: 1, errors: 1, nextFinish: 910, known: 6, total: 6 });
  });

  it.each<[string, PrinterView[], boolean, Partial<ReturnType<typeof workshopCounters>>]>([
    ['all offline: printing and awaiting unknown', [view('muted', { reasonKey: 'printers.live.offline' })], true, { printing: null, awaiting: null, errors: 0, known: 0 }],
    ['overview not loaded: awaiting unknown', [view('idle')], false, { printing: 0, awaiting: null }],
    ['not participating still counts as known', [view('muted', { reasonKey: 'production.fleet.group.not_participating' })], true, { printing: 0, awaiting: 0, known: 1 }],
    ['no views', [], true, { printing: 0, awaiting: 0, nextFinish: null, total: 0 }],
    ['a finish already due is 0', [printing(0.99, 9900, NOW - 600_000)], true, { nextFinish: 0 }],
  ])('%s', (_, views, loaded, expected) => {
    expect(workshopCounters(views, NOW, loaded)).toMatchObject(expected);
  });
});
