import { describe, expect, it } from 'vitest';
import type { Pose } from '../layout';
import { CameraRig, dragTurn, type RigInput } from './CameraRig';

const FLIGHT: Pose = { position: { x: 0, y: 3, z: 10 }, target: { x: 0, y: 1, z: 0 } };
const base: RigInput = {
  dt: 1 / 60,
  near: 1,
  speed: 0,
  sideSpeed: 0,
  smoothing: 0.46,
  still: false,
  reducedMotion: false,
  dragging: false,
  resting: false,
  pointer: { x: 0, y: 0 },
  canvasWidth: 1600,
};

function settle(rig: CameraRig, input: Partial<RigInput>, frames = 600) {
  let placed = rig.place(FLIGHT, { ...base, ...input });
  for (let i = 1; i < frames; i += 1) placed = rig.place(FLIGHT, { ...base, ...input });
  return placed;
}

describe('camera rig', () => {
  it.each<[string, number, number, { yaw: number; pitch: number }]>([
    ['a drag right turns left', 100, 0, { yaw: -0.42, pitch: 0 }],
    ['a long drag stops at the yaw limit', -1000, 0, { yaw: 0.75, pitch: 0 }],
    ['a drag down tilts up', 0, 100, { yaw: 0, pitch: 0.22 }],
    ['pitch stops at its top', 0, 1000, { yaw: 0, pitch: 0.55 }],
    ['pitch stops at its bottom', 0, -1000, { yaw: 0, pitch: -0.16 }],
  ])('%s', (_, dx, dy, turn) => {
    const got = dragTurn(0, 0, dx, dy);
    expect(got.yaw).toBeCloseTo(turn.yaw, 9);
    expect(got.pitch).toBeCloseTo(turn.pitch, 9);
  });

  it('turns the camera about the target by the yaw', () => {
    const rig = new CameraRig();
    rig.yawTarget = Math.PI / 2;
    const placed = settle(rig, {});
    expect(placed.position.x).toBeCloseTo(10, 3);
    expect(placed.position.z).toBeCloseTo(0, 3);
    expect(placed.target).toEqual(FLIGHT.target);
    expect(rig.isMoving()).toBe(false);
  });

  it.each<[string, number, Partial<RigInput>, number]>([
    ['no dock, no shift', 0, {}, 0],
    ['the dock shifts half its width and 10 px', 372, {}, 196],
    ['a narrow canvas limits the shift', 372, { canvasWidth: 300 }, 144],
    ['rest mode drops the shift', 372, { resting: true }, 0],
  ])('side shift: %s', (_, inset, input, shift) => {
    const rig = new CameraRig();
    rig.sideInset = inset;
    expect(settle(rig, input).shift).toBeCloseTo(shift, 3);
  });

  it('jumps every value to its target with reduced motion', () => {
    const rig = new CameraRig();
    rig.sideInset = 372;
    rig.yawTarget = 0.5;
    rig.pitchTarget = 0.2;
    const placed = rig.place(FLIGHT, { ...base, reducedMotion: true, pointer: { x: 1, y: 1 } });
    expect(placed.shift).toBe(196);
    expect(rig.yawNow()).toBe(0.5);
    expect(rig.pitchNow()).toBe(0.2);
    expect(rig.isMoving()).toBe(false);
    // Parallax stays at 0 with reduced motion: the turned position has no sideways offset.
    expect(placed.position.x).toBeCloseTo(10 * Math.sin(0.5), 9);
  });

  it('lifts while flying near a printer, not toward the overview', () => {
    const rig = new CameraRig();
    const near = settle(rig, { speed: 1 });
    expect(near.position.y).toBeCloseTo(3 + 0.42, 3);
    expect(near.position.z).toBeCloseTo(10 + 1.5 * 0.42, 3);
    const overview = settle(new CameraRig(), { speed: 1, near: 0 });
    expect(overview.position.y).toBeCloseTo(3, 6);
  });

  it('follows the pointer with parallax unless the scene is still', () => {
    const moved = settle(new CameraRig(), { pointer: { x: 1, y: 0 } });
    expect(moved.position.x).toBeCloseTo(0.14, 3);
    const still = settle(new CameraRig(), { pointer: { x: 1, y: 0 }, still: true });
    expect(still.position.x).toBeCloseTo(0, 6);
  });

  it.each([
    [1, -0.009],
    [-2, 0.018],
    [10, -0.022],
    [-10, 0.022],
  ])('rolls against a sideways speed of %d', (sideSpeed, roll) => {
    expect(new CameraRig().place(FLIGHT, { ...base, sideSpeed }).roll).toBeCloseTo(roll, 9);
  });

  it('never puts the camera under half a unit', () => {
    const rig = new CameraRig();
    rig.pitchTarget = -0.16;
    const low: Pose = { position: { x: 0, y: 0.6, z: 10 }, target: { x: 0, y: 0.5, z: 0 } };
    let placed = rig.place(low, base);
    for (let i = 0; i < 600; i += 1) placed = rig.place(low, base);
    expect(placed.position.y).toBe(0.5);
  });
});
