// Rules of the LAN-control guide, free of React: which series a printer
// belongs to, the menu words of each series, the four steps and the
// geometry of the printer-screen diagram.

export type Series = 'a1' | 'mini' | 'p1' | 'x1' | 'h2' | 'p2';
export type Kind = 'a1' | 'p1' | 'wide';

export interface SeriesInfo {
  label: string;
  network: string;
  lan: string;
  kind: Kind;
}

export const SERIES: Record<Series, SeriesInfo> = {
  a1: { label: 'A1', network: 'Setting', lan: 'LAN Only Mode', kind: 'a1' },
  mini: { label: 'A1 mini', network: 'Setting', lan: 'LAN Only Mode', kind: 'a1' },
  p1: { label: 'P1P / P1S', network: 'WLAN', lan: 'LAN Only Mode', kind: 'p1' },
  x1: { label: 'X1 / X1C / X1E', network: 'Settings', lan: 'LAN Only', kind: 'wide' },
  h2: { label: 'H2D / H2S / H2C', network: 'Settings', lan: 'LAN Only', kind: 'wide' },
  p2: { label: 'P2S', network: 'Settings', lan: 'LAN Only', kind: 'wide' },
};

export const SERIES_ORDER = Object.keys(SERIES) as Series[];

const BY_MODEL_CODE: Record<string, Series> = {
  N2S: 'a1',
  N1: 'mini',
  C11: 'p1',
  C12: 'p1',
  'BL-P001': 'x1',
  'BL-P002': 'x1',
  C13: 'x1',
  O1D: 'h2',
};

const PATTERNS: [RegExp, Series][] = [
  [/^(bambu lab\s*)?h2/i, 'h2'],
  [/^(bambu lab\s*)?p2/i, 'p2'],
];

/** The series of a model code from the table, else by the name's or the code's pattern; null: ask. */
export function seriesOf(modelCode: string | null | undefined, modelName: string | null | undefined): Series | null {
  const listed = modelCode ? BY_MODEL_CODE[modelCode] : undefined;
  if (listed) return listed;
  for (const text of [modelName, modelCode]) {
    if (!text) continue;
    for (const [pattern, series] of PATTERNS) if (pattern.test(text)) return series;
  }
  return null;
}

export interface Step {
  instruction: string;
  items: string[];
  highlight: string;
  toggle: boolean;
}

export const STEP_COUNT = 4;

/** The four steps of a series (index 0 to 3). */
export function stepsOf(series: Series): Step[] {
  const { network, lan, kind } = SERIES[series];
  const p1 = kind === 'p1';
  return [
    {
      instruction: p1 ? 'bambu.guide.networkP1' : 'bambu.guide.network',
      items: p1 ? ['Settings', 'WLAN'] : [network, 'Device'],
      highlight: network,
      toggle: false,
    },
    {
      instruction: p1 ? 'bambu.guide.lanP1' : 'bambu.guide.lan',
      items: p1 ? [lan, 'Yes'] : [lan, 'Access Code', 'Developer Mode'],
      highlight: lan,
      toggle: true,
    },
    {
      instruction: kind === 'wide' ? 'bambu.guide.developerWide' : 'bambu.guide.developer',
      items: kind === 'wide' ? ['LAN Only Liveview', 'Developer Mode', 'OK'] : ['Developer Mode', 'Important Notice', 'Enable'],
      highlight: 'Developer Mode',
      toggle: true,
    },
    { instruction: 'bambu.guide.code', items: [network, 'Access Code', '••••••••'], highlight: 'Access Code', toggle: false },
  ];
}

export const DIAGRAM = { width: 352, height: 132, screenHeight: 124, screenRadius: 12, panelRadius: 8, panelHeight: 108 } as const;

export interface Geometry {
  screenX: number;
  screenWidth: number;
  itemWidth: number;
  panelWidth: number;
  /** Top of each item row. */
  rows: number[];
  arrowPad: boolean;
}

const SCREEN_WIDTH: Partial<Record<Series, number>> = { mini: 216, a1: 252, p1: 292 };

export function geometryOf(series: Series, itemCount: number): Geometry {
  const screenWidth = SCREEN_WIDTH[series] ?? 332;
  const itemWidth = screenWidth - (series === 'p1' ? 84 : 24);
  return {
    screenX: (DIAGRAM.width - screenWidth) / 2,
    screenWidth,
    itemWidth,
    panelWidth: itemWidth + 8,
    rows: Array.from({ length: itemCount }, (_, index) => 12 + index * 32),
    arrowPad: series === 'p1',
  };
}

export const KNOB_TRAVEL = 12;

/** The toggle knob slides across, or sits at its end when the user prefers reduced motion. */
export function knobMotion(reduced: boolean) {
  return reduced
    ? { initial: { x: KNOB_TRAVEL }, animate: { x: KNOB_TRAVEL }, transition: { duration: 0 } }
    : { initial: { x: 0 }, animate: { x: KNOB_TRAVEL }, transition: { duration: 0.4, delay: 0.3 } };
}
