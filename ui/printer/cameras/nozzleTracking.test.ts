import { describe, expect, it } from 'vitest';
import type { GreyFrame } from '../filament/nozzle/tracker';
import { projectToStage } from '../filament/nozzle/projection';
import { confirmsProjection, displayScale, grabMapping, grabSize, IDLE_TRACKER, markerGlideMs, trackerTick, type TrackerInputs, type TrackerMemory } from './nozzleTracking';

/** A dark frame with a bright blob (a nozzle tip) at (cx, cy). */
function blobFrame(width: number, height: number, cx: number, cy: number): GreyFrame {
  const data = new Float64Array(width * height);
  for (let y = 0; y < height; y += 1) for (let x = 0; x < width; x += 1) data[y * width + x] = 30 + 200 * Math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / 18);
  return { width, height, data };
}
const flatFrame = (width: number, height: number): GreyFrame => ({ width, height, data: new Float64Array(width * height).fill(90) });

describe('stage and grab geometry', () => {
  it.each([
    [0, 'contain'],
    [90, 'contain'],
    [180, 'cover'],
    [270, 'cover'],
  ] as const)('a calibration image point lands on the same grab point at %i° (%s)', (rotation, fit) => {
    const media = { width: 1280, height: 720 };
    const box = { width: 900, height: 600 };
    const view = { rotation, flipH: false, flipV: false, fit, box };
    const mapping = grabMapping({ box, media, rotation, fit });
    const grab = grabSize(media, rotation);
    expect(Math.max(grab.width, grab.height)).toBe(320);
    // The image centre is the grab centre; a point right of it moves with the turn.
    const centre = mapping.toGrab(projectToStage({ x: 640, y: 360 }, media, view)!);
    expect(centre.x).toBeCloseTo(grab.width / 2);
    expect(centre.y).toBeCloseTo(grab.height / 2);
    const stage = projectToStage({ x: 700, y: 360 }, media, view);
    if (stage) {
      const back = mapping.toStage(mapping.toGrab(stage));
      expect(back.x).toBeCloseTo(stage.x);
      expect(back.y).toBeCloseTo(stage.y);
    }
    expect(displayScale(box, media, rotation, fit)).toBeGreaterThan(0);
  });

  it('confirms within 16 image pixels scaled to the display', () => {
    expect(confirmsProjection({ x: 110, y: 100 }, { x: 100, y: 100 }, 0.7)).toBe(true);
    expect(confirmsProjection({ x: 112, y: 100 }, { x: 100, y: 100 }, 0.7)).toBe(false);
  });

  it.each([
    [20, false, 80],
    [120, false, 120],
    [400, false, 160],
    [120, true, 0],
  ])('the marker glides %i ms after a sample (reduced motion %s) for %i ms', (since, reduced, glide) => expect(markerGlideMs(since, reduced)).toBe(glide));
});

describe('tracker loop', () => {
  const inputs = (extra: Partial<TrackerInputs>): TrackerInputs => ({
    frame: blobFrame(96, 64, 40, 30),
    frameKey: '96x64:a',
    clock: 1,
    now: 1000,
    hidden: false,
    readyAt: null,
    activeExtruder: 'extruder',
    ...extra,
  });
  const locked = (): TrackerMemory => trackerTick(IDLE_TRACKER, inputs({ readyAt: { x: 40, y: 30 } }));

  it('picks the nozzle when the position is ready and follows it as it moves', () => {
    expect(trackerTick(IDLE_TRACKER, inputs({})).state).toBe('idle');
    const start = locked();
    expect(start).toMatchObject({ state: 'tracking', point: { x: 40, y: 30 } });
    const moved = trackerTick(start, inputs({ frame: blobFrame(96, 64, 46, 27), clock: 2, now: 1200 }));
    expect(moved).toMatchObject({ state: 'tracking', point: { x: 46, y: 27 } });
  });

  it.each<[string, Partial<TrackerInputs>, TrackerMemory['state']]>([
    ['a flat patch cannot be picked', { frame: flatFrame(96, 64) }, 'lost'],
    ['a frame that cannot be read', { frame: null }, 'unavailable'],
  ])('%s', (_name, extra, state) => expect(trackerTick(IDLE_TRACKER, inputs({ readyAt: { x: 40, y: 30 }, ...extra })).state).toBe(state));

  it.each<[string, Partial<TrackerInputs>, TrackerMemory['state']]>([
    ['the nozzle leaves the search area', { frame: blobFrame(96, 64, 85, 55), clock: 2 }, 'lost'],
    ['a flat frame', { frame: flatFrame(96, 64), clock: 2 }, 'lost'],
    ['a new frame size or source', { frameKey: '96x64:b', clock: 2 }, 'lost'],
    ['a hidden page', { hidden: true, clock: 2 }, 'lost'],
    ['a frozen video', { clock: 1, now: 2600 }, 'lost'],
    ['another active extruder', { activeExtruder: 'extruder1', clock: 2 }, 'idle'],
    ['a grab that throws', { frame: null, clock: 2 }, 'unavailable'],
  ])('tracking ends on %s', (_name, extra, state) => expect(trackerTick(locked(), inputs({ now: 1200, ...extra })).state).toBe(state));

  it('keeps a video that advances as live', () => {
    let memory = locked();
    for (let step = 1; step <= 15; step += 1) memory = trackerTick(memory, inputs({ clock: 1 + step, now: 1000 + step * 200 }));
    expect(memory.state).toBe('tracking');
  });
});
