// Runs the idle show over the printer views each drawn frame and tells the
// renderer which toy to show on which bed; a stopped show takes every toy away.
import type { PrinterView } from '../viewModel';
import { IdleShow } from './idleShow';
import type { Toy } from './toys';

export interface ToyStage {
  showToy(id: string, toy: Toy, progress: number, leaving: number): void;
  hideToy(id: string): void;
}

type ShowView = Pick<PrinterView, 'id' | 'state' | 'part' | 'isBedKnownClear' | 'isOffProduction'>;

/** Free for a toy: nothing real on the bed, the bed known clear, idle (or muted only for being off production). */
export const isFreeForShow = (view: ShowView) => !view.part && view.isBedKnownClear && (view.state === 'idle' || (view.state === 'muted' && view.isOffProduction));

/** −1 or 1: toward the middle of the printer's row along x. */
export function toySide(views: readonly Pick<PrinterView, 'id' | 'x' | 'row'>[], id: string): number {
  const view = views.find((v) => v.id === id);
  if (!view) return 1;
  const row = views.filter((v) => v.row === view.row);
  const middle = row.reduce((sum, v) => sum + v.x, 0) / row.length;
  return middle < view.x ? -1 : 1;
}

export class ShowStage {
  private readonly show: IdleShow;
  private readonly shown = new Set<string>();

  constructor(seed: number) {
    this.show = new IdleShow(seed);
  }

  /** One drawn frame at scene time `time` (s); `running` is false with reduced motion, on battery or in a still scene. */
  step(views: readonly ShowView[], time: number, running: boolean, stage: ToyStage): void {
    if (!running) {
      this.stop(stage);
      return;
    }
    const toys = this.show.step(
      views.map((v) => ({ id: v.id, free: isFreeForShow(v) })),
      time,
    );
    const now = new Set<string>();
    for (const toy of toys) {
      now.add(toy.id);
      stage.showToy(toy.id, toy.toy, toy.progress, toy.leaving);
    }
    for (const id of this.shown) if (!now.has(id)) stage.hideToy(id);
    this.shown.clear();
    for (const id of now) this.shown.add(id);
  }

  /** Every toy leaves at once. */
  stop(stage: ToyStage): void {
    for (const id of this.shown) stage.hideToy(id);
    this.shown.clear();
    this.show.clear();
  }
}
