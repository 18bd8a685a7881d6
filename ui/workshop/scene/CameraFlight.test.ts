import { describe, expect, it } from 'vitest';
import type { Pose } from '../layout';
import { CameraFlight, ORIGIN_FORGOTTEN } from './CameraFlight';

const pose = (x: number, z = 10): Pose => ({ position: { x, y: 3, z }, target: { x, y: 1, z: z - 10 } });
const OVERVIEW_POSE = pose(0, 20);
const AT_1 = pose(-3);
const AT_2 = pose(0);
const AT_3 = pose(3);
const FAR = pose(30);

/** Steps a flight at 60 frames per second until its progress reaches p. */
function flyUntil(flight: CameraFlight, p: number) {
  for (let i = 0; i < 600 && flight.progress() < p; i += 1) flight.step(1 / 60, false, false);
}

describe('camera flight', () => {
  it('reports progress from 0 to 1 and zooms in from the overview', () => {
    const flight = new CameraFlight(OVERVIEW_POSE);
    flight.land(0, OVERVIEW_POSE);
    expect(flight.mark()).toEqual({ from: 0, fromGap: 0, to: 0, progress: 1, zoom: 0 });
    flight.aim(1, AT_1);
    expect(flight.mark()).toMatchObject({ from: 0, to: 1, progress: 0, zoom: 0 });
    expect(flight.isLongFlight).toBe(true);
    flyUntil(flight, 0.5);
    const mark = flight.mark();
    expect(mark.progress).toBeGreaterThanOrEqual(0.5);
    expect(mark.zoom).toBeCloseTo(mark.progress, 9);
    expect(flight.isFlying()).toBe(true);
    for (let i = 0; i < 600; i += 1) flight.step(1 / 60, false, false);
    expect(flight.progress()).toBeCloseTo(1, 4);
    expect(flight.zoom()).toBeCloseTo(1, 4);
    expect(flight.isFlying()).toBe(false);
    expect(flight.isMoving()).toBe(false);
  });

  it.each<[string, number, Pose, boolean]>([
    ['a short hop between neighbours', 2, AT_2, false],
    ['back to the overview', 0, OVERVIEW_POSE, true],
    ['a hop longer than 8 units', 9, FAR, true],
  ])('%s: long flight %s', (_, stop, goal, long) => {
    const flight = new CameraFlight(AT_1);
    flight.land(1, AT_1);
    flight.aim(stop, goal);
    expect(flight.isLongFlight).toBe(long);
  });

  it('carries the origin over when redirected near the end, keeps it early on', () => {
    const late = new CameraFlight(AT_1);
    late.land(1, AT_1);
    late.aim(2, AT_2);
    flyUntil(late, 0.9);
    const p = late.progress();
    late.aim(3, AT_3);
    expect(late.from).toBe(2);
    expect(late.fromGap).toBeCloseTo(1 - p, 9);

    const early = new CameraFlight(AT_1);
    early.land(1, AT_1);
    early.aim(2, AT_2);
    flyUntil(early, 0.1);
    const q = early.progress();
    early.aim(3, AT_3);
    expect(early.from).toBe(1);
    expect(early.fromGap).toBeCloseTo(q, 9);
  });

  it('remembers the zoom it left with', () => {
    const flight = new CameraFlight(OVERVIEW_POSE);
    flight.land(0, OVERVIEW_POSE);
    flight.aim(1, AT_1);
    flyUntil(flight, 0.4);
    const zoom = flight.zoom();
    flight.aim(0, OVERVIEW_POSE);
    expect(flight.fromZoom).toBeCloseTo(zoom, 9);
    expect(flight.zoom()).toBeCloseTo(zoom, 9);
  });

  it('forgets the origin when redirected to another stop, keeps the length', () => {
    const flight = new CameraFlight(AT_1);
    flight.land(1, AT_1);
    flight.aim(2, AT_2);
    const length = flight.length;
    flight.redirect(2, pose(0.5));
    expect(flight.from).toBe(1);
    flight.redirect(3, AT_3);
    expect(flight.from).toBe(ORIGIN_FORGOTTEN);
    expect(flight.length).toBe(length);
  });

  it('lands at once with reduced motion', () => {
    const flight = new CameraFlight(AT_1);
    flight.land(1, AT_1);
    flight.aim(3, AT_3);
    flight.step(1 / 60, false, true);
    expect(flight.pose()).toEqual(AT_3);
    expect(flight.progress()).toBe(1);
  });

  it('eases slower in rest mode', () => {
    const travelled = (resting: boolean) => {
      const flight = new CameraFlight(AT_1);
      flight.land(1, AT_1);
      flight.aim(2, AT_2);
      for (let i = 0; i < 30; i += 1) flight.step(1 / 60, resting, false);
      return flight.progress();
    };
    expect(travelled(true)).toBeLessThan(travelled(false));
  });
});
