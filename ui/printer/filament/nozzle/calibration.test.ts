// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { buildGrid, calibrationFor, calibrationsInForce, mapToImage, SHIPPED_CALIBRATIONS, type CameraCalibration, type ToolCalibration } from './calibration';
import { aspectMatches, projectToStage, type StageView } from './projection';

const IMAGE = { width: 1280, height: 720 };
const XS = [80, 140, 200, 260, 320];
const YS = [60, 120, 180, 240, 300];
/** A synthetic camera: 2 px per mm, offset into the picture. */
const toImage = (x: number, y: number) => ({ x: 100 + 2 * x, y: 20 + 2 * y });
const sample = (x: number, y: number) => ({ machine: { x, y }, image: toImage(x, y) });

const tool: ToolCalibration = {
  samples: YS.flatMap((y) => XS.map((x) => sample(x, y))),
  validation: [sample(110, 90), sample(230, 150), sample(290, 270), sample(170, 210)],
};
const table: CameraCalibration[] = [{ host: '10.8.0.20', cameraId: 'default', image: IMAGE, tools: { 0: tool } }];

describe('calibration', () => {
  it('is found only for its host, camera and tool', () => {
    expect(calibrationFor(table, '10.8.0.20', 'default', 0)).not.toBeNull();
    expect(calibrationFor(table, '10.8.0.21', 'default', 0)).toBeNull();
    expect(calibrationFor(table, '10.8.0.20', 'side', 0)).toBeNull();
    expect(calibrationFor(table, '10.8.0.20', 'default', 1)).toBeNull();
  });

  describe('added on the window by an end-to-end run', () => {
    afterEach(() => delete window.__KELVORA_TEST_CALIBRATIONS__);

    it('keeps only well-formed entries and never throws on the rest', () => {
      window.__KELVORA_TEST_CALIBRATIONS__ = [
        null,
        'text',
        { ...table[0], host: 7 },
        { ...table[0], image: null },
        { ...table[0], image: { width: 0, height: 720 } },
        { ...table[0], tools: { 2: tool } },
        { ...table[0], tools: { 0: { samples: 'x', validation: [] } } },
        { ...table[0], tools: { 0: { ...tool, samples: [{ machine: { x: 1, y: Number.NaN }, image: { x: 0, y: 0 } }] } } },
        { ...table[0], host: '10.8.0.30' },
      ];
      const table2 = calibrationsInForce();
      expect(table2.map((entry) => entry.host)).toEqual(['10.8.0.30']);
      expect(calibrationFor(table2, '10.8.0.30', 'default', 0)).not.toBeNull();
    });

    it.each([[undefined], [{ host: '10.8.0.20' }], ['[]']])('is the shipped table alone when the window holds %j', (added) => {
      window.__KELVORA_TEST_CALIBRATIONS__ = added;
      expect(calibrationsInForce()).toBe(SHIPPED_CALIBRATIONS);
    });
  });

  it.each([
    ['a missing grid cell', { ...tool, samples: tool.samples.slice(1) }],
    ['a duplicated cell', { ...tool, samples: [...tool.samples.slice(1), tool.samples[2]] }],
    ['a sample outside the image', { ...tool, samples: tool.samples.map((item, i) => (i ? item : { ...item, image: { x: -5, y: 0 } })) }],
    ['a validation point on a sample', { ...tool, validation: [...tool.validation.slice(1), sample(80, 60)] }],
    ['a validation point 13 px off', { ...tool, validation: [...tool.validation.slice(1), { machine: { x: 110, y: 90 }, image: { x: 320 + 13, y: 200 } }] }],
    ['three validation points', { ...tool, validation: tool.validation.slice(1) }],
  ])('is rejected with %s', (_, broken) => {
    expect(buildGrid(broken, IMAGE)).toBeNull();
  });

  it.each([
    ['inside', { x: 110, y: 90 }, 'inside', toImage(110, 90)],
    ['half a cell out', { x: 50, y: 150 }, 'estimated', toImage(50, 150)],
    ['two cells out', { x: -40, y: 150 }, 'outside', null],
  ])('maps a point %s', (_, machine, state, point) => {
    const result = mapToImage(buildGrid(tool, IMAGE)!, machine);
    expect(result.state).toBe(state);
    if (point) expect(result).toMatchObject({ point });
  });
});

describe('projection', () => {
  const box = { width: 640, height: 360 };
  const view = (rotation: StageView['rotation'], flipH = false, flipV = false): StageView => ({ rotation, flipH, flipV, fit: 'contain', box });

  it.each([
    [0, false, false, { x: 50, y: 22.5 }],
    [0, true, false, { x: 590, y: 22.5 }],
    [0, false, true, { x: 50, y: 337.5 }],
    // Turned sideways the 720 × 1280 picture fits the box at 0.28125.
    [90, false, false, { x: 320 + 315 * 0.28125, y: 180 - 540 * 0.28125 }],
    [180, false, false, { x: 590, y: 337.5 }],
    [270, false, false, { x: 320 - 315 * 0.28125, y: 180 + 540 * 0.28125 }],
  ] as const)('at %i° (flips %s/%s)', (rotation, flipH, flipV, expected) => {
    const stage = projectToStage({ x: 100, y: 45 }, IMAGE, view(rotation, flipH, flipV))!;
    expect(stage.x).toBeCloseTo(expected.x);
    expect(stage.y).toBeCloseTo(expected.y);
  });

  it('drops a point that a cover fit crops and checks the aspect ratio', () => {
    expect(projectToStage({ x: 10, y: 360 }, IMAGE, { ...view(0), fit: 'cover', box: { width: 360, height: 360 } })).toBeNull();
    expect(aspectMatches({ width: 1920, height: 1080 }, IMAGE)).toBe(true);
    expect(aspectMatches({ width: 640, height: 480 }, IMAGE)).toBe(false);
  });
});
