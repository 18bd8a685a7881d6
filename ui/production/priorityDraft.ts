// The priority stepper's draft: clicks change it at once, the write waits
// until the clicks stop for a second, and only the latest write counts.
import { leadingInteger } from './orderRows';
import { PRIORITY_MAX, PRIORITY_MIN } from '../services/production/productionApi';

export const PRIORITY_COMMIT_MS = 1_000;

export const clampPriority = (value: number) => Math.min(PRIORITY_MAX, Math.max(PRIORITY_MIN, Math.round(value)));

/** The queue editor's typed priority: a whole number other than the current one, not clamped; else nothing to write. */
export function typedPriority(text: string, current: number): number | null {
  const typed = /^\s*-?\d+\s*$/.test(text) ? leadingInteger(text) : null;
  return typed !== null && typed !== current ? typed : null;
}

export class PriorityDraft {
  draft: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;

  constructor(
    private value: number,
    private readonly write: (value: number) => Promise<unknown>,
    private readonly changed: () => void,
  ) {}

  /** The number to show: the draft while one is pending or being written, else the value. */
  get shown(): number {
    return this.draft ?? this.value;
  }

  setValue(value: number): void {
    this.value = value;
  }

  step(delta: number): void {
    this.draft = clampPriority(this.shown + delta);
    this.changed();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.commit(), PRIORITY_COMMIT_MS);
  }

  /** Writes a draft that differs from the value; called by the timer, or at once when the screen is left. */
  async commit(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const draft = this.draft;
    if (draft === null) return;
    if (draft === this.value) {
      this.draft = null;
      this.changed();
      return;
    }
    this.generation += 1;
    const mine = this.generation;
    try {
      await this.write(draft);
    } finally {
      if (mine === this.generation) {
        this.draft = null;
        this.changed();
      }
    }
  }
}
