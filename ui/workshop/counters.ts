// The header's fleet counters from the views. Pure.
import { etaSeconds } from '../services/printers/fleetModel';
import { NOT_PARTICIPATING, type PrinterView } from './viewModel';

export interface Counters {
  printing: number | null;
  awaiting: number | null;
  errors: number;
  nextFinish: number | null;
  known: number;
  total: number;
}

export const isKnownView = (view: Pick<PrinterView, 'state' | 'reasonKey'>) => view.state !== 'muted' || view.reasonKey === NOT_PARTICIPATING;

export function workshopCounters(views: readonly PrinterView[], now: number, awaitingLoaded: boolean): Counters {
  const known = views.filter(isKnownView).length;
  const count = (state: PrinterView['state']) => views.filter((v) => v.state === state).length;
  let nextFinish: number | null = null;
  for (const view of views) {
    if (view.state !== 'printing') continue;
    const eta = etaSeconds(view.live.progress, view.live.printDuration);
    if (eta === null) continue;
    const age = view.live.lastCheck !== undefined ? (now - view.live.lastCheck) / 1000 : 0;
    const left = Math.max(0, Math.round(eta - age));
    if (nextFinish === null || left < nextFinish) nextFinish = left;
  }
  const blind = views.length > 0 && known === 0;
  return {
    printing: blind ? null : count('printing'),
    awaiting: blind || !awaitingLoaded ? null : count('awaiting'),
    errors: count('error'),
    nextFinish,
    known,
    total: views.length,
  };
}
