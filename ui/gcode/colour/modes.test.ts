// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { GcodeFacts } from '../../services/gcode/toolpath/facts';
import { toToolpathModel } from '../../services/gcode/toolpath/model';
import { parseGcode } from '../../services/gcode/toolpath/parse';
import { buildColorField } from './modes';
import { parseHex, toHex, oklabRamp, LAYER_PALETTES } from './ramp';
import { COLOR_MODE_KEY, useColorMode } from './useColorMode';

const model = (...rows: string[]) => toToolpathModel(parseGcode(rows.join('\n')));
const hexAt = (field: ReturnType<typeof buildColorField>, i: number) => toHex(field.colorAt(i, { r: 0, g: 0, b: 0 }));
const facts = (over: Partial<GcodeFacts>): GcodeFacts => ({
  slicer: null,
  slicerVersion: null,
  estimatedTime: null,
  firstLayerTime: null,
  layerCount: null,
  objectHeight: null,
  layerHeight: null,
  firstLayerHeight: null,
  nozzleDiameter: null,
  walls: null,
  infillPercent: null,
  supports: null,
  filaments: [],
  slotColours: null,
  plate: null,
  printableHeight: null,
  ...over,
});
const filament = (slot: number, colour: string | null) => ({ slot, type: null, vendor: null, colour, lengthMm: 1, weightG: null, nozzleTemp: null, bedTemp: null });

describe('ramps', () => {
  it('meets its ends, clamps, and keeps a single colour', () => {
    const ramp = oklabRamp(['#000000', '#ffffff']);
    expect(toHex(ramp(0))).toBe('#000000');
    expect(toHex(ramp(1))).toBe('#ffffff');
    expect(toHex(ramp(7))).toBe('#ffffff');
    // Oklab's mid grey is lighter than sRGB's halfway value.
    expect(parseHex(toHex(ramp(0.5)))!.r).toBeGreaterThan(0.35);
    expect(toHex(oklabRamp(['#123456'])(0.9))).toBe('#123456');
    expect(toHex(LAYER_PALETTES.aurora(0))).toBe('#25366f');
    expect(toHex(LAYER_PALETTES.slicer(1))).toBe(toHex({ r: 0.775, g: 0.325, b: 0.325 }));
  });
});

describe('buildColorField', () => {
  it('shows one swatch when every extrusion has the same speed', () => {
    const field = buildColorField(model('G1 X0 F1200', 'G1 X10 E1', 'G1 X20 E2'), 'speed');
    expect(field.legend).toMatchObject({ kind: 'continuous', flat: true, min: 20, max: 20, unitKey: 'printFiles.colour.unit.speed' });
    expect(field.legend.kind === 'continuous' && field.legend.stops).toHaveLength(1);
  });

  it('spreads speeds over the ramp and samples eight stops', () => {
    const field = buildColorField(model('G1 X0', 'G1 X10 E1 F600', 'G1 X20 E2 F6000'), 'speed');
    expect(field.legend).toMatchObject({ min: 10, max: 100, flat: false });
    expect(field.legend.kind === 'continuous' && field.legend.stops).toHaveLength(8);
    expect(hexAt(field, 1)).toBe('#2ec6c6');
    expect(hexAt(field, 2)).toBe('#e0503f');
  });

  it('labels layer time in seconds up to two minutes and in minutes beyond', () => {
    // 90 mm at 60 mm/min is 90 s; 180 mm is 3 min.
    const short = buildColorField(model(';LAYER:0', 'G1 X0 F60', 'G1 X90 E1', ';LAYER:1', 'G1 X30 E2'), 'layerTime');
    expect(short.legend).toMatchObject({ min: 60, max: 90, unitKey: 'printFiles.colour.unit.s' });
    expect(short.legend.kind === 'continuous' && short.legend.format(90)).toBe('90');
    // The shortest layer takes the ramp's last colour.
    expect(hexAt(short, 2)).toBe('#e0503f');
    const long = buildColorField(model(';LAYER:0', 'G1 X0 F60', 'G1 X180 E1', ';LAYER:1', 'G1 X120 E2'), 'anything else');
    expect(long.legend).toMatchObject({ max: 180, unitKey: 'printFiles.colour.unit.min' });
    expect(long.legend.kind === 'continuous' && long.legend.format(180)).toBe('3.0');
  });

  it('colours tools from the slot colours, the single filament, or the defaults', () => {
    const twoTools = model('G1 X0', 'G1 X1 E1', 'T1', 'G1 X2 E2');
    const slotted = buildColorField(twoTools, 'tool', 'aurora', facts({ filaments: [filament(0, '#ff0000'), filament(1, '#00ff00')], slotColours: ['#ff0000', '#00ff00'] }));
    expect([hexAt(slotted, 1), hexAt(slotted, 2)]).toEqual(['#ff0000', '#00ff00']);
    expect(slotted.legend).toEqual({
      kind: 'discrete',
      items: [
        { hex: '#ff0000', labelKey: 'printFiles.colour.extruder', labelParams: { n: 1 } },
        { hex: '#00ff00', labelKey: 'printFiles.colour.extruder', labelParams: { n: 2 } },
      ],
    });
    const single = buildColorField(twoTools, 'tool', 'aurora', facts({ filaments: [filament(0, '#0000ff')], slotColours: ['#ff0000', 'junk'] }));
    expect([hexAt(single, 1), hexAt(single, 2)]).toEqual(['#0000ff', '#0000ff']);
    const none = buildColorField(model('G1 X0', 'T7', 'G1 X1 E1'), 'tool', 'aurora', facts({ slotColours: ['', 'not a colour'] }));
    expect(hexAt(none, 1)).toBe('#9a9a9a');
  });

  it('lists the features present among extrusions in type order', () => {
    const field = buildColorField(model(';TYPE:Support', 'G1 X0 E1', 'G1 X1 E2', ';TYPE:Outer wall', 'G1 X2 E3', ';TYPE:Skirt', 'G1 X3'), 'feature');
    expect(field.legend).toEqual({
      kind: 'discrete',
      items: [
        { hex: '#d97373', labelKey: 'printFiles.colour.feature.outerWall' },
        { hex: '#9a86c4', labelKey: 'printFiles.colour.feature.support' },
      ],
    });
  });

  it('survives a model without points', () => {
    for (const mode of ['layerTime', 'speed', 'layer', 'tool'] as const) expect(() => buildColorField(model(''), mode)).not.toThrow();
  });
});

describe('useColorMode', () => {
  beforeEach(() => localStorage.clear());

  it('falls back on a stored value that is not a mode, and stores the choice', () => {
    localStorage.setItem(COLOR_MODE_KEY, 'rainbow');
    const { result } = renderHook(() => useColorMode('tool'));
    expect(result.current.mode).toBe('tool');
    act(() => result.current.setMode('speed'));
    expect(localStorage.getItem(COLOR_MODE_KEY)).toBe('speed');
    expect(renderHook(() => useColorMode('tool')).result.current.mode).toBe('speed');
  });
});
