import { describe, expect, it } from 'vitest';
import { luminance, project, spoolPaths, spoolShades } from './spoolDrawing';
import { enterSpin, kickSpin, MAX_STEP_S, pointerAim, poseSettled, REST_POSE, restAim, restPose, stepPose, type SpoolPose } from './spoolMotion';

describe('spool picture motion', () => {
  const rest = restPose(0);

  it('eases the fill at 3.4 per second, turning the winding 5.5 per unit of fill, with frames of at most 0.05 s', () => {
    const step = stepPose(rest, restAim(1), 0.05);
    expect(step.fill).toBeCloseTo(1 - Math.exp(-3.4 * 0.05), 9);
    expect(step.spin - rest.spin).toBeCloseTo(step.fill * 5.5, 9);
    expect(stepPose(rest, restAim(1), 2)).toEqual(step);
    expect(stepPose(rest, restAim(1), -1)).toEqual(rest);
    expect(MAX_STEP_S).toBe(0.05);
  });

  it.each<[string, (pose: SpoolPose) => SpoolPose, number]>([
    ['entering spins at least 2.6', enterSpin, 2.6],
    ['a faster spin is kept on entering', (p) => enterSpin({ ...p, spinSpeed: -4 }), -4],
    ['horizontal movement kicks by 0.085 a pixel', (p) => kickSpin(p, 20), 1.7],
    ['a kick stops at 9', (p) => kickSpin(p, 500), 9],
    ['and at -9', (p) => kickSpin({ ...p, spinSpeed: -8 }, -50), -9],
  ])('%s', (_, change, speed) => {
    expect(change(rest).spinSpeed).toBeCloseTo(speed, 9);
  });

  it('tilts by the pointer within yaw ±0.5 and pitch ±0.26 of rest', () => {
    expect(pointerAim(0.5, 1, -1)).toEqual({ fill: 0.5, yaw: REST_POSE.yaw + 0.5, pitch: REST_POSE.pitch - 0.26 });
    expect(pointerAim(0.5, -3, 3)).toEqual({ fill: 0.5, yaw: REST_POSE.yaw - 0.5, pitch: REST_POSE.pitch + 0.26 });
  });

  it('decays a spin at 1.9 per second and comes to rest after the pointer leaves', () => {
    const spinning = enterSpin(restPose(0.6));
    expect(stepPose(spinning, restAim(0.6), 0.05).spinSpeed).toBeCloseTo(2.6 * Math.exp(-1.9 * 0.05), 9);
    let pose: SpoolPose = { ...spinning, yaw: REST_POSE.yaw + 0.5, pitch: REST_POSE.pitch - 0.2 };
    let frames = 0;
    while (!poseSettled(pose, restAim(0.6))) {
      pose = stepPose(pose, restAim(0.6), 1 / 60);
      frames += 1;
      expect(frames).toBeLessThan(2_000);
    }
    expect(pose.spinSpeed).toBe(0);
    expect(Math.abs(pose.yaw - REST_POSE.yaw)).toBeLessThan(0.0008);
  });

  it('is not settled while the fill is further than 0.0008 from its value', () => {
    expect(poseSettled(restPose(0.5), restAim(0.5009))).toBe(false);
    expect(poseSettled(restPose(0.5), restAim(0.5007))).toBe(true);
    expect(poseSettled({ ...restPose(0.5), spinSpeed: 0.02 }, restAim(0.5))).toBe(false);
  });
});

describe('spool picture drawing', () => {
  it('puts the axis at the picture centre, and draws filament, tail and gauge only with a fill', () => {
    expect(project([0, 0, 0], REST_POSE, 1)).toEqual([78, 76]);
    const empty = spoolPaths(restPose(0), 1);
    expect([empty.rings.length, empty.threads.length, empty.tail, empty.gaugeArc]).toEqual([0, 0, '', '']);
    const full = spoolPaths(restPose(1), 1);
    expect(full.rings.length).toBe(11);
    expect(full.threads.length).toBeGreaterThan(0);
    expect(full.threads.length).toBeLessThan(9);
    expect(full.tail).not.toBe('');
    expect(full.gaugeArc).not.toBe('');
  });

  it('draws a bigger spool for a larger scale and a turned one for another pose', () => {
    const width = (d: string) => {
      const xs = [...d.matchAll(/[ML](-?[\d.]+) /g)].map((m) => Number(m[1]));
      return Math.max(...xs) - Math.min(...xs);
    };
    const small = spoolPaths(restPose(1), 0.82).frontFlange;
    const large = spoolPaths(restPose(1), 1.14).frontFlange;
    expect(width(large) / width(small)).toBeCloseTo(1.14 / 0.82, 1);
    expect(spoolPaths({ ...restPose(1), yaw: REST_POSE.yaw + 0.5 }, 1).frontFlange).not.toBe(spoolPaths(restPose(1), 1).frontFlange);
  });

  it.each<[string, string | null, Partial<ReturnType<typeof spoolShades>>]>([
    ['no colour: the blue pair under a hatch', null, { body: '#5c69ff', lines: '#2921a0', hatch: true }],
    ['a dark colour gets a lighter body', '#111111', { body: '#585858', edge: '#111111', hatch: false }],
    ['a light colour gets darker lines', '#F0F0F0', { body: '#F0F0F0', lines: '#848484', hatch: false }],
    ['a middle colour keeps its body', '#CC2222', { body: '#CC2222', hatch: false }],
  ])('%s', (_, colour, shades) => {
    expect(spoolShades(colour)).toMatchObject(shades);
  });

  it('measures luminance with the Rec. 709 weights', () => {
    expect(luminance('#FFFFFF')).toBeCloseTo(1, 9);
    expect(luminance('#00FF00')).toBeCloseTo(0.7152, 9);
  });
});
