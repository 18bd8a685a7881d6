// Colours for code that handles them as values: canvas and WebGL drawing,
// colours a control offers or computes with, and colour sets chosen by data.
// The theme's colours are read from colours.css, where they are defined once.
import colours from './colours.css?raw';

const THEME = new Map([...colours.matchAll(/--color-([\w-]+):\s*(#[0-9a-f]{3,8});/gi)].map((match) => [match[1]!, match[2]!]));

/** The value of the theme colour `--color-<name>`. */
export function themeColour(name: string): string {
  const value = THEME.get(name);
  if (value === undefined) throw new Error(`No theme colour --color-${name}`);
  return value;
}

/** The colour pickers: where the kit's picker starts, its swatches and the ends of its colour square, and where a colour field starts. */
export const PICKER = {
  initial: themeColour('primary'),
  presets: ['#5B5DFF', '#8EDFF8', '#191CF3', '#5FD068', '#FF4757', '#FFA502', '#EBEBEF', '#0F051C', '#FF6B9D', '#C471ED', '#12CBC4', '#FDA7DF'],
  white: '#fff',
  black: '#000',
  midGrey: '#808080',
};

/** Access roles; their badges add transparency to these by hex digits. */
export const ROLE_COLOURS: Record<string, string> = { owner: '#c084fc', admin: '#60a5fa', operator: '#4ade80', viewer: '#a1a1aa' };

/** Toolpaths: the viewer's flat drawing, and the 3D colours by feature, tool and layer height. */
export const TOOLPATH = {
  viewerBackground: themeColour('viewer'),
  flatTools: ['#8EDFF8', '#FFAA44', '#BB77FF', '#66DD88'],
  features: {
    outerWall: '#d97373',
    innerWall: '#d99a5e',
    topSurface: '#7fb6cf',
    bottomSurface: '#8294c2',
    solidInfill: '#6f9ec9',
    sparseInfill: '#8aae6c',
    bridge: '#c47198',
    support: '#9a86c4',
    skirt: '#9a9a9a',
    seamStart: '#22d3ee',
    other: '#5a5a5a',
  },
  tools: ['#585dff', '#f2953f', '#3fb95a', '#e0503f'],
  beyondTools: '#9a9a9a',
  ramps: {
    default: ['#2ec6c6', '#3fb95a', '#a8cc3a', '#f2c437', '#ef8b3a', '#e0503f'],
    aurora: ['#25366f', '#3f3a9c', '#7a4cc4', '#bd63a8', '#f2957f', '#ffd9a4'],
    magma: ['#3a2260', '#6b2b86', '#ab3a74', '#e05f52', '#f4a844', '#ffe3ad'],
    champagne: ['#4a3a2a', '#7a5c3c', '#a88155', '#cfa972', '#ead6a8', '#f9f1dc'],
  },
};

/** Materials by name, the colour of a target reached, and the colour of an unknown material. */
export const MATERIALS = {
  byName: {
    PLA: '#4ade80',
    'PLA+': '#34d399',
    ABS: '#f97316',
    PETG: '#60a5fa',
    TPU: '#fb923c',
    PA: '#a78bfa',
    NYLON: '#a78bfa',
    ASA: '#facc15',
    PC: '#f472b6',
  } as Record<string, string>,
  reached: '#4ade80',
  unknown: themeColour('unknown-material'),
};

/** A print job's states on the printer page. */
export const PRINT_STATES: Record<string, string> = {
  standby: '#a1a1aa',
  printing: '#4ade80',
  paused: '#facc15',
  complete: '#60a5fa',
  cancelled: '#f87171',
  error: '#ef4444',
};

/** Heaters, in their cards, charts and dials. */
export const HEATERS = {
  extruder: '#f97316',
  extruder1: '#facc15',
  bed: '#60a5fa',
  chamber: '#a78bfa',
  dryingChamber1: '#ef4444',
  dryingChamber2: '#9f1239',
} as const;

/** Spools: the fill of one whose filament colour is unknown (core to edge), and one Spoolman lists without a colour. */
export const SPOOLS = {
  unknownFill: { low: themeColour('spool-core'), high: themeColour('spool-edge') },
  noColour: '#888',
} as const;

/** The recording's layer view: the background, the layer shown and the layer the print stopped at. */
export const LAYER_VIEW = {
  background: themeColour('video'),
  shown: themeColour('interactive'),
  stop: themeColour('destructive'),
};

/** The bed mesh drawing: vertex values, the axes and the legend's labels. */
export const MESH = { values: '#fff', axisX: '#f87171', axisY: '#4ade80', axisZ: '#60a5fa', legend: '#cbd5e1' };

/** Software components: behind their remote, changed or invalid, current. */
export const UPDATE_ROWS = { behind: '#facc15', dirty: '#f97316', current: '#4ade80' };

/** A host's load: unknown, light, busy (60 % and up), high (80 % and up); charts add transparency by hex digits. */
export const LOAD = { unknown: '#71717a', light: '#4ade80', busy: '#facc15', high: '#ef4444' };

/** The filament colours a spool can be given by name. */
export const FILAMENT_SWATCHES = [
  ['white', '#f5f5f4'],
  ['black', '#262626'],
  ['gray', '#9ca3af'],
  ['red', '#ef4444'],
  ['orange', '#f97316'],
  ['yellow', '#facc15'],
  ['green', '#4ade80'],
  ['blue', '#3b82f6'],
  ['purple', '#a78bfa'],
  ['pink', '#f472b6'],
  ['natural', '#e7dfd0'],
] as const;

/** The print preview's top-down canvas: its background and the nozzle's centre. */
export const TOP_DOWN = { background: themeColour('viewer'), nozzle: '#fde68a' };

/** Console telemetry labels. */
export const TELEMETRY_LABELS: Record<string, string> = {
  BED: '#f59e0b',
  CAM: '#a78bfa',
  GLASS: '#22d3ee',
  MODEL: '#60a5fa',
  ERR: '#f87171',
  DELTA: '#f87171',
  Z: '#34d399',
  X: '#60a5fa',
  Y: '#a78bfa',
  FLOW: '#facc15',
  SPEED: '#38bdf8',
  TEMP: '#fb923c',
  PWR: '#c084fc',
  POWER: '#c084fc',
};

/** The map of a print's objects: objects in turn, an excluded one, the one printing, the labels; fills add transparency by hex digits. */
export const OBJECT_MAP = {
  objects: ['#585DFF', '#c084fc', '#60a5fa', '#4ade80', '#facc15', '#f97316', '#ec4899', '#8b5cf6'],
  excluded: '#71717a',
  current: '#22c55e',
  label: '#e4e4e7',
};

/** The extruder runner game of the error page. */
export const RUNNER = {
  sky: '#090b14',
  track: '#0c0f1d',
  spoolRim: '#5C69FF',
  spool: themeColour('accent'),
  blob: ['#ffd08a', '#ff8a38', '#b8400f'],
  clip: ['#5a6178', '#c9cfe0'],
  part: '#141831',
  outlines: ['#8c8ef7', '#6fb8f0', '#b39af2'],
  nozzle: '#2a2f4d',
  nozzleTip: '#c8a153',
  melt: '#ffe8c4',
  crash: themeColour('destructive'),
  nearMiss: '#FFC98A',
  text: '#e6e8ff',
  quiet: '#9aa0c8',
} as const;

/** The status badges of the dashboard's tiles; their backgrounds add transparency by hex digits. */
export const TILE_BADGES = { green: '#22C55E', amber: '#F59E0B', red: '#EF4444', cyan: themeColour('accent'), grey: '#94A3B8' };
