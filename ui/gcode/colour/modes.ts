// Colour modes of the toolpath views: a colour per extrusion point and the
// legend that explains it.
import type { GcodeFacts } from '../../services/gcode/toolpath/facts';
import { FEATURE, type ToolpathModel, type ToolpathPoint } from '../../services/gcode/toolpath/model';
import { TOOLPATH } from '../../styles/palette';
import { DEFAULT_RAMP, LAYER_PALETTES, parseHex, toHex, type LayerPalette, type Ramp, type Rgb } from './ramp';

export const COLOR_MODES = ['layerTime', 'speed', 'feature', 'height', 'width', 'tool', 'layer'] as const;
export type ColorMode = (typeof COLOR_MODES)[number];
export const DEFAULT_COLOR_MODE: ColorMode = 'layerTime';

export const isColorMode = (value: unknown): value is ColorMode => COLOR_MODES.includes(value as ColorMode);

export interface LegendItem {
  hex: string;
  labelKey: string;
  labelParams?: Record<string, string | number>;
}

export type Legend =
  | { kind: 'discrete'; items: LegendItem[] }
  | { kind: 'continuous'; stops: string[]; min: number; max: number; unitKey: string | null; format: (value: number) => string; flat: boolean };

export interface ColorField {
  /** Sets the point's colour (sRGB components 0…1) into `colour` and returns it. */
  colorAt<T extends Rgb>(index: number, colour: T): T;
  legend: Legend;
}

const TEXTS = 'printFiles.colour';

export const FEATURE_COLOURS: Record<number, { hex: string; label: string }> = {
  [FEATURE.outerWall]: { hex: TOOLPATH.features.outerWall, label: 'outerWall' },
  [FEATURE.innerWall]: { hex: TOOLPATH.features.innerWall, label: 'innerWall' },
  [FEATURE.topSurface]: { hex: TOOLPATH.features.topSurface, label: 'topSurface' },
  [FEATURE.bottomSurface]: { hex: TOOLPATH.features.bottomSurface, label: 'bottomSurface' },
  [FEATURE.solidInfill]: { hex: TOOLPATH.features.solidInfill, label: 'solidInfill' },
  [FEATURE.sparseInfill]: { hex: TOOLPATH.features.sparseInfill, label: 'sparseInfill' },
  [FEATURE.bridge]: { hex: TOOLPATH.features.bridge, label: 'bridge' },
  [FEATURE.support]: { hex: TOOLPATH.features.support, label: 'support' },
  [FEATURE.skirt]: { hex: TOOLPATH.features.skirt, label: 'skirt' },
  [FEATURE.seamStart]: { hex: TOOLPATH.features.seamStart, label: 'seamStart' },
};
const OTHER_FEATURE = { hex: TOOLPATH.features.other, label: 'other' };
export const TOOL_COLOURS = TOOLPATH.tools;
const TOOL_BEYOND = TOOLPATH.beyondTools;

const featureOf = (type: number) => FEATURE_COLOURS[type] ?? OTHER_FEATURE;

function copyInto<T extends Rgb>(colour: T, value: Rgb): T {
  colour.r = value.r;
  colour.g = value.g;
  colour.b = value.b;
  return colour;
}

/** Indices of the extrusion points that count for ranges and legends. */
function* extrusions(lines: readonly ToolpathPoint[]): Generator<number> {
  for (let i = 1; i < lines.length; i++) if (!lines[i].isTravel) yield i;
}

function discreteField(lines: readonly ToolpathPoint[], keyOf: (point: ToolpathPoint) => number, hexOf: (key: number) => string, item: (key: number) => LegendItem): ColorField {
  const colours = new Map<number, Rgb>();
  const rgbOf = (key: number) => {
    let rgb = colours.get(key);
    if (!rgb) {
      rgb = parseHex(hexOf(key)) ?? { r: 0.5, g: 0.5, b: 0.5 };
      colours.set(key, rgb);
    }
    return rgb;
  };
  const present = new Set<number>();
  for (const i of extrusions(lines)) present.add(keyOf(lines[i]));
  return {
    colorAt: (index, colour) => copyInto(colour, rgbOf(keyOf(lines[index]))),
    legend: { kind: 'discrete', items: [...present].sort((a, b) => a - b).map(item) },
  };
}

interface Continuous {
  valueOf: (index: number) => number;
  range?: { min: number; max: number };
  ramp: Ramp;
  inverted?: boolean;
  unitKey: string | null;
  format: (value: number) => string;
}

function continuousField(lines: readonly ToolpathPoint[], mode: Continuous): ColorField {
  let { min, max } = mode.range ?? { min: Infinity, max: -Infinity };
  if (!mode.range) {
    for (const i of extrusions(lines)) {
      const value = mode.valueOf(i);
      if (!Number.isFinite(value)) continue;
      if (value < min) min = value;
      if (value > max) max = value;
    }
    if (min > max) min = max = 0;
  }
  const flat = max - min <= 0;
  const positionOf = (value: number) => {
    const t = flat || !Number.isFinite(value) ? 0.5 : (value - min) / (max - min);
    return mode.inverted ? 1 - t : t;
  };
  const samples = Array.from({ length: 8 }, (_, i) => toHex(mode.ramp(i / 7)));
  return {
    colorAt: (index, colour) => copyInto(colour, mode.ramp(positionOf(mode.valueOf(index)))),
    legend: {
      kind: 'continuous',
      stops: flat ? [toHex(mode.ramp(0.5))] : mode.inverted ? samples.reverse() : samples,
      min,
      max,
      unitKey: mode.unitKey,
      format: mode.format,
      flat,
    },
  };
}

const whole = (value: number) => String(Math.round(value));
const twoDecimals = (value: number) => value.toFixed(2);

function layerTimes(lines: readonly ToolpathPoint[]): { times: Map<number, number>; min: number; max: number } {
  const times = new Map<number, number>();
  for (let i = 1; i < lines.length; i++) {
    const [a, b] = [lines[i - 1], lines[i]];
    const length = Math.hypot(b.x - a.x, b.y - a.y, b.z - a.z);
    if (b.feedrate > 0 && length > 0) times.set(b.layer, (times.get(b.layer) ?? 0) + (length / b.feedrate) * 60);
  }
  const printed = new Set<number>();
  for (const i of extrusions(lines)) printed.add(lines[i].layer);
  let min = Infinity;
  let max = -Infinity;
  for (const layer of printed) {
    const time = times.get(layer) ?? 0;
    min = Math.min(min, time);
    max = Math.max(max, time);
  }
  return min > max ? { times, min: 0, max: 0 } : { times, min, max };
}

function toolHex(facts: GcodeFacts | null | undefined): (tool: number) => string {
  const single = facts?.filaments.length === 1 ? facts.filaments[0].colour : null;
  return (tool) => {
    for (const hex of [single, facts?.slotColours?.[tool]]) if (hex && parseHex(hex)) return hex;
    return TOOL_COLOURS[tool] ?? TOOL_BEYOND;
  };
}

export function buildColorField(model: ToolpathModel, mode: ColorMode | string, palette: LayerPalette = 'aurora', facts?: GcodeFacts | null): ColorField {
  const lines = model.lines;
  switch (mode) {
    case 'speed':
      return continuousField(lines, { valueOf: (i) => lines[i].feedrate / 60, ramp: DEFAULT_RAMP, unitKey: `${TEXTS}.unit.speed`, format: whole });
    case 'height':
      return continuousField(lines, { valueOf: (i) => lines[i].height, ramp: DEFAULT_RAMP, unitKey: `${TEXTS}.unit.mm`, format: twoDecimals });
    case 'width':
      return continuousField(lines, { valueOf: (i) => lines[i].width, ramp: DEFAULT_RAMP, unitKey: `${TEXTS}.unit.mm`, format: twoDecimals });
    case 'layer':
      return continuousField(lines, { valueOf: (i) => lines[i].layer, ramp: LAYER_PALETTES[palette], unitKey: null, format: whole });
    case 'feature':
      return discreteField(
        lines,
        (point) => point.featureType,
        (type) => featureOf(type).hex,
        (type) => ({ hex: featureOf(type).hex, labelKey: `${TEXTS}.feature.${featureOf(type).label}` }),
      );
    case 'tool': {
      const hexOf = toolHex(facts);
      return discreteField(
        lines,
        (point) => point.tool,
        hexOf,
        (tool) => ({ hex: hexOf(tool), labelKey: `${TEXTS}.extruder`, labelParams: { n: tool + 1 } }),
      );
    }
    default: {
      const { times, min, max } = layerTimes(lines);
      const minutes = max >= 120;
      return continuousField(lines, {
        valueOf: (i) => times.get(lines[i].layer) ?? 0,
        range: { min, max },
        ramp: DEFAULT_RAMP,
        inverted: true,
        unitKey: minutes ? `${TEXTS}.unit.min` : `${TEXTS}.unit.s`,
        format: minutes ? (value) => (value / 60).toFixed(1) : whole,
      });
    }
  }
}
