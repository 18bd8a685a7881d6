// When the scene draws: the activity tier and its frame rate, a fixed pacing
// grid, and the drawing quality that steps down on slow machines. Pure.

export type Tier = 'off' | 'background' | 'calm' | 'active';

export interface Activity {
  hidden: boolean;
  focused: boolean;
  resting: boolean;
  still: boolean;
  flying: boolean;
  ringOpen: boolean;
  dragging: boolean;
  dirty: boolean;
  /** Milliseconds since the last pointer, wheel or key input. */
  sinceInput: number;
  /** Milliseconds since the pointer last moved. */
  sinceMove: number;
  /** Milliseconds since the last floor ripple. */
  sinceRipple: number;
}

const RING_INPUT_MS = 60_000;
const MOVE_MS = 1_200;
const RIPPLE_MS = 2_400;

export function activityTier(a: Activity): Tier {
  if (a.hidden) return 'off';
  if (a.resting) return a.still || !a.focused ? 'background' : 'calm';
  if (a.flying || (a.ringOpen && a.sinceInput < RING_INPUT_MS) || a.dragging || a.dirty) return 'active';
  if (a.still && !a.ringOpen) return 'off';
  if (a.sinceMove < MOVE_MS || a.sinceRipple < RIPPLE_MS) return 'active';
  return a.focused ? 'calm' : 'background';
}

export function tierRate(tier: Tier, onBattery: boolean): number {
  switch (tier) {
    case 'active':
      return 60;
    case 'calm':
      return onBattery ? 15 : 30;
    case 'background':
      return 15;
    case 'off':
      return 0;
  }
}

export const MAX_LEVEL = 3;
const MAX_STEP = 4;

/** The floor's point step in px: finer on wide canvases, coarser with each quality level. */
export const floorStep = (canvasWidth: number, level: number) => Math.min(MAX_STEP, (canvasWidth >= 768 ? 2 : 3) + level);

const GAPS_KEPT = 120;
const PACE_SLACK_MS = 2;
const LONGEST_SAMPLE_MS = 250;
const MIN_DISPLAY_RATE = 30;
const SLOW_RATIO = 1.7;
const SLOW_FRAMES = 24;
// Motion advances by the time between frames up to this step, so flights keep
// their pace down to four frames a second and a stall does not jump the scene.
const LONGEST_STEP_S = 0.25;
const COOLDOWN_MS = 3_000;
const FIRST_RETRY_MS = 5 * 60_000;
const LAST_RETRY_MS = 60 * 60_000;

export interface Quality {
  level: number;
  slow: number;
  cooldownUntil: number;
  retryAt: number | null;
  retryAfter: number;
}

/** What the window looks like to the sampler on a drawn frame. */
export interface SampleContext {
  visible: boolean;
  focused: boolean;
  tier: Tier;
  rate: number;
  still: boolean;
}

export class FrameSchedule {
  private readonly gaps: number[] = [];
  private lastCallback: number | null = null;
  private drawMark: number | null = null;
  private lastDraw: number | null = null;
  private lastTier: Tier | null = null;
  private gap = true;
  readonly quality: Quality = { level: 0, slow: 0, cooldownUntil: 0, retryAt: null, retryAfter: FIRST_RETRY_MS };

  /** Records a display frame callback; true when this one is drawn at the rate. */
  callback(now: number, rate: number): boolean {
    if (this.lastCallback !== null) {
      this.gaps.push(now - this.lastCallback);
      if (this.gaps.length > GAPS_KEPT) this.gaps.shift();
    }
    this.lastCallback = now;
    if (rate <= 0) {
      this.gap = true;
      return false;
    }
    const interval = 1000 / rate;
    if (this.drawMark !== null && now - this.drawMark < interval - PACE_SLACK_MS) return false;
    // The mark moves on a fixed grid so the pace does not drift; a long pause restarts the grid.
    if (this.drawMark === null || now - this.drawMark >= 2 * interval) this.drawMark = now;
    else this.drawMark += interval;
    return true;
  }

  /** A gap (a hidden window, a skipped stretch): the next frame interval is not sampled. */
  markGap() {
    this.gap = true;
  }

  /** Seconds since the last drawn frame, at most the longest step; records this draw. */
  draw(now: number, context: SampleContext): number {
    this.sample(now, context);
    const dt = this.lastDraw === null ? 0 : Math.min(LONGEST_STEP_S, (now - this.lastDraw) / 1000);
    this.lastDraw = now;
    this.lastTier = context.tier;
    this.gap = false;
    return dt;
  }

  /** The display's rate from the shortest recent callback gap, at least 30. */
  displayRate(): number {
    const shortest = Math.min(...this.gaps.filter((g) => g > 0));
    return Number.isFinite(shortest) ? Math.max(MIN_DISPLAY_RATE, 1000 / shortest) : MIN_DISPLAY_RATE;
  }

  private sample(now: number, c: SampleContext) {
    const q = this.quality;
    if (!c.visible || !c.focused || c.still || this.gap || this.lastDraw === null) return;
    if ((c.tier !== 'active' && c.tier !== 'calm') || c.tier !== this.lastTier || now < q.cooldownUntil) return;
    const interval = Math.min(now - this.lastDraw, LONGEST_SAMPLE_MS);
    const budget = 1000 / Math.min(c.rate, this.displayRate());
    if (interval > SLOW_RATIO * budget) q.slow += 1;
    else q.slow = Math.max(0, q.slow - 1);
    if (q.slow < SLOW_FRAMES) return;
    q.slow = 0;
    if (q.level >= MAX_LEVEL) return;
    q.level += 1;
    q.cooldownUntil = now + COOLDOWN_MS;
    q.retryAt = now + q.retryAfter;
  }

  /** Tries the better level again once its time comes; true when the level dropped. */
  retry(now: number): boolean {
    const q = this.quality;
    if (q.retryAt === null || now < q.retryAt || q.level === 0) return false;
    q.level -= 1;
    q.cooldownUntil = now + COOLDOWN_MS;
    q.retryAfter = Math.min(LAST_RETRY_MS, q.retryAfter * 2);
    q.retryAt = q.level > 0 ? now + q.retryAfter : null;
    return true;
  }
}

const FAILURE_PAUSE_MS = 500;
const FAILURES_IN_A_ROW = 5;

/** Frames that throw: each distinct message is reported once, drawing pauses, five in a row end the scene. */
export class FrameFailures {
  private inARow = 0;
  private pausedUntil = 0;
  private readonly seen = new Set<string>();

  isPaused(now: number): boolean {
    return now < this.pausedUntil;
  }

  succeeded() {
    this.inARow = 0;
  }

  /** Records a failed frame: whether its message is new, and whether the scene has failed. */
  failed(message: string, now: number): { isNew: boolean; isFatal: boolean } {
    const isNew = !this.seen.has(message);
    this.seen.add(message);
    this.inARow += 1;
    this.pausedUntil = now + FAILURE_PAUSE_MS;
    return { isNew, isFatal: this.inARow >= FAILURES_IN_A_ROW };
  }
}
