import { Vector3 } from 'three';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FEATURE, type ToolpathModel, type ToolpathPoint } from '../../services/gcode/toolpath/model';
import { bedTransform, fetchBedModel } from './bedModel';
import { bedOf } from './GcodeViewer3D';
import { DEFAULT_VIEW_DIR, TOP_VIEW_DIR, framedPose, frameTarget, project, reframeOf, toWorld, type FrameRequest } from './framing';
import { AutoRotateGate, stepMotion, WheelClassifier, type WheelSample } from './orbit';
import { buildSegmentBuffer, passOf, visibilityOf } from './segments';
import { toolheadLimitsOf } from './toolheadLimits';

const hub = vi.hoisted(() => ({ get: vi.fn(), request: vi.fn() }));
vi.mock('../../services/hub/apiClient', () => ({ hubGet: hub.get, hubRequest: hub.request }));

const point = (x: number, y: number, z: number, layer: number, extra: Partial<ToolpathPoint> = {}): ToolpathPoint => ({
  x,
  y,
  z,
  e: 0,
  isTravel: false,
  layer,
  tool: 0,
  feedrate: 1800,
  featureType: FEATURE.outerWall,
  width: 0.4,
  height: 0.2,
  ...extra,
});

const modelOf = (lines: ToolpathPoint[]): ToolpathModel => ({
  lines,
  layers: [...new Set(lines.map((p) => p.layer))],
  bounds: { minX: 0, maxX: 100, minY: 0, maxY: 40, minZ: 0, maxZ: 5 },
});

describe('segment buffer', () => {
  it('takes the bead height from the Z step below, 0.2 mm when the step is implausible', () => {
    const model = modelOf([
      point(0, 0, 0.3, 0, { isTravel: true }),
      point(10, 0, 0.3, 0),
      point(0, 5, 0.5, 1, { isTravel: true }),
      point(10, 5, 0.5, 1),
      point(0, 9, 3.5, 2, { isTravel: true }),
      point(10, 9, 3.5, 2),
      point(0, 9, 3.505, 3, { isTravel: true }),
      point(10, 9, 3.505, 3),
    ]);
    const buffer = buildSegmentBuffer(model);
    expect(buffer.count).toBe(4);
    expect([...buffer.height].map((h) => Number(h.toFixed(3)))).toEqual([0.3, 0.2, 0.2, 0.2]);
    expect([...buffer.order]).toEqual([1, 3, 5, 7]);
  });

  it('hides every tool from 15 up with tool 20, and only the one tool below', () => {
    const lines = [point(0, 0, 0.2, 0, { isTravel: true }), ...[0, 3, 14, 15, 16, 20, 31].map((tool, i) => point(i + 1, 0, 0.2, 0, { tool }))];
    const buffer = buildSegmentBuffer(modelOf(lines));
    const shown = (hidden: number[]) => [...buffer.toolSlot].map((_, i) => passOf(buffer, i, visibilityOf({ hiddenTools: hidden })) === 'solid');
    expect(shown([20])).toEqual([true, true, true, false, false, false, false]);
    expect(shown([3])).toEqual([true, false, true, true, true, true, true]);
  });

  it('frames the model without the 0.1 % of outlying coordinates at each end', () => {
    const lines = [point(0, 0, 0.2, 0, { isTravel: true })];
    for (let i = 0; i < 2000; i++) lines.push(point(100 + (i % 50), 100 + (i % 30), 0.2, 0));
    lines.push(point(0, 0, 0.2, 0), point(1000, 1000, 0.2, 0));
    const buffer = buildSegmentBuffer(modelOf(lines));
    expect(buffer.bounds.maxX).toBe(1000);
    expect(buffer.frame.min[0]).toBeGreaterThan(95);
    expect(buffer.frame.max[0]).toBeLessThan(155);
    expect(buffer.frame.max[1]).toBeLessThan(135);
  });

  it('sizes the bed from the model bounds when nothing is extruded', () => {
    const buffer = buildSegmentBuffer(modelOf([point(0, 0, 0, 0, { isTravel: true }), point(100, 40, 5, 0, { isTravel: true })]));
    expect(buffer.count).toBe(0);
    expect(buffer.plateFallback).toBeCloseTo(115);
    expect(buffer.modelHeight).toBe(5);
    const empty = buildSegmentBuffer({ lines: [], layers: [], bounds: { minX: 0, maxX: 0, minY: 0, maxY: 0, minZ: 0, maxZ: 0 } });
    expect([empty.plateFallback, empty.modelHeight]).toEqual([220, 100]);
  });

  it('draws up to 500 solid and the rest as a ghost while printing, but clips the rest without a print', () => {
    const lines = Array.from({ length: 1001 }, (_, i) => point(i % 100, Math.floor(i / 100), 0.2, Math.floor(i / 100), { isTravel: i === 0 }));
    const buffer = buildSegmentBuffer(modelOf(lines));
    const passes = (inputs: Parameters<typeof visibilityOf>[0]) => [499, 500, 501, 999].map((order) => passOf(buffer, order - 1, visibilityOf(inputs)));
    expect(passes({ printedUpTo: 500 })).toEqual(['solid', 'solid', 'ghost', 'ghost']);
    expect(passes({ clipOrder: 500 })).toEqual(['solid', 'solid', 'hidden', 'hidden']);
    expect(passes({ printedUpTo: 500, clipOrder: 100 })).toEqual(['solid', 'solid', 'ghost', 'ghost']);
    expect(passes({ printedUpTo: 500, currentLayer: 5 })).toEqual(['solid', 'solid', 'ghost', 'hidden']);
    expect(passes({})).toEqual(['solid', 'solid', 'solid', 'solid']);
  });
});

describe('camera framing', () => {
  const request = (over: Partial<FrameRequest> = {}): FrameRequest => ({ target: [110, 5, -110], extents: [110, 5, 110], direction: DEFAULT_VIEW_DIR, viewKey: 0, ...over });

  it.each<[string, FrameRequest | null, FrameRequest, string]>([
    ['first frame', null, request(), 'jump'],
    ['nothing new', request(), request(), 'none'],
    ['same direction, new view key', request(), request({ viewKey: 1 }), 'ease'],
    ['new direction', request(), request({ direction: TOP_VIEW_DIR }), 'ease'],
    ['new target', request(), request({ target: [0, 0, 0] }), 'jump'],
    ['new extents', request(), request({ extents: [1, 1, 1] }), 'jump'],
  ])('%s', (_name, previous, next, kind) => expect(reframeOf(previous, next)).toBe(kind));

  it('fits the plate in the free area between the insets, shifted into it', () => {
    const viewport = { width: 1200, height: 800, insets: { left: 280, right: 90 } };
    const framing = frameTarget({ size: { x: 200, y: 200 }, origin: { x: 0, y: 0 } }, 20, null);
    const pose = framedPose(TOP_VIEW_DIR, framing, viewport);
    const [cx, cy] = project(toWorld([100, 100, 10]), pose, viewport);
    expect(cx).toBeCloseTo(600 + 95, 0);
    expect(cy).toBeCloseTo(400, 0);
    const corners = (
      [
        [0, 0],
        [200, 200],
      ] as const
    ).map(([x, y]) => project(toWorld([x, y, 0]), pose, viewport));
    const height = Math.abs(corners[0][1] - corners[1][1]);
    expect(height / 800).toBeGreaterThan(0.75);
    expect(height / 800).toBeLessThan(0.82);
    expect(corners[0][1]).toBeGreaterThan(corners[1][1]);
  });
});

describe('navigation', () => {
  const webkitGtk = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
  const chrome = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36';
  const wheel = (over: Partial<WheelSample>): WheelSample => ({ deltaX: 0, deltaY: 0, deltaMode: 0, ctrlKey: false, shiftKey: false, ...over });

  it.each<[string, string, Partial<WheelSample>, string]>([
    ['pinch', webkitGtk, { deltaY: 3.5, ctrlKey: true }, 'trackpad'],
    ['line units', webkitGtk, { deltaY: 3, deltaMode: 1 }, 'mouse'],
    ['page units', chrome, { deltaY: 1, deltaMode: 2 }, 'mouse'],
    ['fractional delta in WebKitGTK', webkitGtk, { deltaY: 4.000244140625 }, 'mouse'],
    ['shifted horizontal notch in WebKitGTK', webkitGtk, { deltaX: 120, shiftKey: true }, 'mouse'],
    ['whole pixels in WebKitGTK', webkitGtk, { deltaY: 120 }, 'trackpad'],
    ['whole 120 px in Chrome', chrome, { deltaY: 120 }, 'mouse'],
    ['small whole pixels in Chrome', chrome, { deltaY: 12 }, 'trackpad'],
    ['fractional pixels in Chrome', chrome, { deltaY: 52.5 }, 'trackpad'],
  ])('%s → %s', (_name, agent, event, device) => expect(new WheelClassifier(agent).classify(wheel(event), 0)).toBe(device));

  it('classifies once per burst, afresh after 150 ms of quiet', () => {
    const classifier = new WheelClassifier(chrome);
    expect(classifier.classify(wheel({ deltaY: 120 }), 0)).toBe('mouse');
    expect(classifier.classify(wheel({ deltaY: 3 }), 100)).toBe('mouse');
    expect(classifier.classify(wheel({ deltaY: 3 }), 240)).toBe('mouse');
    expect(classifier.classify(wheel({ deltaY: 3 }), 400)).toBe('trackpad');
  });

  it('applies 1 − 0.9^frames of the remaining motion', () => {
    const one = stepMotion({ azimuth: 1, polar: 0, panX: 10, panY: 0, zoom: -0.5 }, 1);
    expect(one.applied.azimuth).toBeCloseTo(0.1);
    expect(one.remaining.panX).toBeCloseTo(9);
    const two = stepMotion(one.remaining, 2);
    expect(two.applied.zoom).toBeCloseTo(-0.45 * 0.19);
    expect(stepMotion({ azimuth: 1, polar: 0, panX: 0, panY: 0, zoom: 0 }, 0).applied.azimuth).toBe(0);
  });

  it('turns only after two fast windows and 4 s of quiet, and stops on a slow window or a touch', () => {
    const gate = new AutoRotateGate();
    let now = 0;
    const run = (ms: number, fps: number) => {
      let turning = false;
      for (const end = now + ms; now < end; now += 1000 / fps) turning = gate.frame(now, true);
      return turning;
    };
    expect(run(1600, 60)).toBe(false);
    expect(run(1600, 60)).toBe(true);
    gate.interact(now);
    expect(run(3500, 60)).toBe(false);
    expect(run(1000, 60)).toBe(true);
    expect(run(1600, 20)).toBe(false);
    expect(gate.measuring).toBe(false);
    gate.interact(now);
    expect(gate.measuring).toBe(true);
    expect(run(1600, 31)).toBe(false);
    expect(run(3200, 31)).toBe(false);
    expect(gate.frame(now, false)).toBe(false);
  });
});

describe('printer bed', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each<[string, unknown, [number, number, number], [number, number, number]]>([
    ['offset only', { offset: { x: 10, y: -5, z: 1 } }, [1, 2, 3], [11, -3, 4]],
    ['rotation about X, then Z', { rotation: { x: 90, y: 0, z: 90 } }, [0, 1, 0], [0, 0, 1]],
    ['rotation about Z alone', { rotation: { z: 90 } }, [1, 0, 0], [0, 1, 0]],
    ['scale, zero and junk ignored', { scale: { x: 2, y: 0, z: 'big' }, offset: { x: Number.NaN } }, [1, 1, 1], [2, 1, 1]],
    ['no transform', null, [1, 2, 3], [1, 2, 3]],
  ])('places the mesh: %s', (_name, transform, from, to) => {
    const placed = new Vector3(...from).applyMatrix4(bedTransform(transform));
    expect(placed.toArray().map((n) => Number(n.toFixed(6)) + 0)).toEqual(to);
  });

  const asciiStl = 'solid bed\nfacet normal 0 0 1\nouter loop\nvertex -5 -5 0\nvertex 235 -5 0\nvertex 235 245 0\nendloop\nendfacet\nendsolid bed\n';
  const binaryStl = () => {
    const bytes = new ArrayBuffer(84 + 50);
    const view = new DataView(bytes);
    view.setUint32(80, 1, true);
    [0, 0, 1, 0, 0, 0, 100, 0, 0, 100, 50, 0].forEach((v, i) => view.setFloat32(84 + i * 4, v, true));
    return bytes;
  };
  const answer = (body: ArrayBuffer | string, status = 200) => new Response(body, { status });

  it.each<[string, unknown, (() => Response) | null, { size: { x: number; y: number }; min: { x: number; y: number } } | null, string | null]>([
    ['a text mesh', { bed_model: 'bed.stl' }, () => answer(asciiStl), { size: { x: 240, y: 250 }, min: { x: -5, y: -5 } }, null],
    [
      'a binary mesh, moved',
      { bed_model: 'bed.stl', transform: { offset: { x: 10, y: 20, z: 0 } } },
      () => answer(binaryStl()),
      { size: { x: 100, y: 50 }, min: { x: 10, y: 20 } },
      null,
    ],
    ['a manifest without a mesh', { transform: {} }, null, null, null],
    ['a missing mesh', { bed_model: 'bed.stl' }, () => answer('{}', 404), null, '[printer-bed] could not load "bed.stl" for "k1 max": HTTP 404'],
    ['bytes that are no mesh', { bed_model: 'bed.stl' }, () => answer('hello'), null, '[printer-bed] could not decode the bed model for "k1 max"'],
  ])('reads %s', async (_name, manifest, mesh, expected, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    hub.get.mockResolvedValueOnce(manifest);
    if (mesh) hub.request.mockResolvedValueOnce(mesh());
    const bed = await fetchBedModel('k1 max', 'token');
    expect(hub.get).toHaveBeenLastCalledWith('/api/printer-bed?model=k1%20max', 'token');
    if (mesh) expect(hub.request.mock.lastCall?.[0]).toBe('/api/printer-bed/k1%20max/bed.stl');
    expect(bed && { size: bed.size, min: bed.min }).toEqual(expected);
    if (warning) expect(warn.mock.calls.flat().join(' ')).toContain(warning);
  });

  it("puts the manifest's mesh name into the path as one encoded segment", async () => {
    hub.get.mockResolvedValueOnce({ bed_model: '../../api/account?x=1' });
    hub.request.mockResolvedValueOnce(answer('', 404));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await fetchBedModel('k1', 'token');
    expect(hub.request.mock.lastCall?.[0]).toBe('/api/printer-bed/k1/..%2F..%2Fapi%2Faccount%3Fx%3D1');
  });

  it('warns with the key when there is no manifest', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    hub.get.mockRejectedValueOnce(new Error('HTTP 404: Not Found'));
    expect(await fetchBedModel('k1', 'token')).toBeNull();
    expect(warn.mock.calls.flat().join(' ')).toContain('[printer-bed] no bed manifest for "k1"');
  });

  it.each<[string, unknown, unknown]>([
    ['limits', { axis_minimum: [-5, -2, -1, 0], axis_maximum: [300, 305, 250, 0] }, { size: { x: 300, y: 305 }, origin: { x: 0, y: 0 }, height: 250 }],
    ['a positive minimum', { axis_minimum: [10, 20, 5], axis_maximum: [210, 220, 205] }, { size: { x: 200, y: 200 }, origin: { x: 10, y: 20 }, height: 200 }],
    ['two numbers', { axis_minimum: [0, 0], axis_maximum: [200, 200] }, null],
    ['a text', { axis_minimum: [0, 0, 0], axis_maximum: [200, '200', 200] }, null],
    ['no height', { axis_minimum: [0, 0, 0], axis_maximum: [200, 200, 0] }, null],
  ])('reads toolhead %s', (_name, toolhead, expected) => expect(toolheadLimitsOf({ status: { toolhead } })).toEqual(expected));

  it('takes the bed from the hub mesh, else the file plate, else the toolhead', () => {
    const limits = { size: { x: 300, y: 300 }, origin: { x: 0, y: 0 }, height: 250 };
    const plate = { minX: 0, minY: 0, sizeX: 256, sizeY: 256 };
    const mesh = { size: { x: 235, y: 235 }, min: { x: -2, y: -2 } } as Parameters<typeof bedOf>[0];
    expect(bedOf(mesh, plate, limits, null)).toEqual({ size: { x: 235, y: 235 }, origin: { x: -2, y: -2 }, height: 250 });
    expect(bedOf(null, plate, limits, 180)).toEqual({ size: { x: 256, y: 256 }, origin: { x: 0, y: 0 }, height: 180 });
    expect(bedOf(null, null, limits, null)).toEqual({ size: { x: 300, y: 300 }, origin: { x: 0, y: 0 }, height: 250 });
    expect(bedOf(null, null, null, null)).toEqual({ size: null, origin: null, height: null });
  });
});
