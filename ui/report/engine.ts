// The print report's page layout: texts placed, wrapped and cut in a
// monospace font on A4 pages in millimetres, with the header, sections,
// figures, note, signatures and footers.
import { charWidthMm, textWidthMm, type ReportDoc, type ReportPage } from '../services/production/documents';
import type { ReportData, ReportForm, ReportImage, ReportLang } from './model';

export const PAGE_WIDTH = 210;
export const PAGE_HEIGHT = 297;
export const LEFT = 15;
export const RIGHT = 195;
export const CONTENT_WIDTH = RIGHT - LEFT;
export const TOP = 15;
export const CONTENT_BOTTOM = PAGE_HEIGHT - 15 - 6;
export const FOOTER_BASELINE = PAGE_HEIGHT - 10;

export const SIZE = { executor: 10, title: 13, issued: 8, sectionTitle: 7.5, label: 8, value: 9, caption: 7.5, footer: 7 } as const;
export const LINE = { executor: 4.4, label: 3.8, value: 4.3 } as const;
const INK = 0;
const MUTED = 0.45;

/** How many characters fit `widthMm` at `sizePt`, at least one. */
export const fitCount = (widthMm: number, sizePt: number) => Math.max(1, Math.floor(widthMm / charWidthMm(sizePt) + 1e-9));

const codePoints = (text: string) => Array.from(text);

/** Greedy word wrap; words longer than a line are cut into line-long pieces. */
export function wrapText(text: string, widthMm: number, sizePt: number): string[] {
  const limit = fitCount(widthMm, sizePt);
  const pieces: string[][] = [];
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const chars = codePoints(word);
    for (let i = 0; i < chars.length; i += limit) pieces.push(chars.slice(i, i + limit));
  }
  const lines: string[] = [];
  let line: string[] = [];
  for (const piece of pieces) {
    if (line.length === 0) line = [...piece];
    else if (line.length + 1 + piece.length <= limit) line.push(' ', ...piece);
    else {
      lines.push(line.join(''));
      line = [...piece];
    }
  }
  if (line.length > 0) lines.push(line.join(''));
  return lines;
}

/** The text, or its first (line length − 1) characters and "…" when it is longer than a line. */
export function cutText(text: string, widthMm: number, sizePt: number): string {
  const limit = fitCount(widthMm, sizePt);
  const chars = codePoints(text);
  return chars.length <= limit ? text : chars.slice(0, limit - 1).join('') + '…';
}

const CONTROL_RUN = /[\u0000-\u001f\u007f]+/g;
const CONTROL = /[\u0000-\u001f\u007f]/g;

/** One-line cleaning: control runs to a space, white space collapsed, trimmed, cut to `limit` code points. */
export function cleanLine(text: string, limit: number): string {
  const cleaned = text.replace(CONTROL_RUN, ' ').replace(/\s+/g, ' ').trim();
  return codePoints(cleaned).slice(0, limit).join('');
}

export const FIELD_LIMIT = 120;
export const ROW_LIMIT = 400;
export const NOTE_LIMIT = 2000;

export function cleanNote(text: string): string {
  const head = codePoints(text).slice(0, NOTE_LIMIT).join('');
  return head
    .split(/\r?\n/)
    .map((line) => line.replace(CONTROL, ' ').replace(/\s+$/, ''))
    .join('\n')
    .trim();
}

export type FixedT = (key: string, args?: Record<string, unknown>) => string;

const two = (n: number) => String(n).padStart(2, '0');
const dateOf = (date: Date) => `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()}`;
const dateTimeOf = (seconds: number) => {
  const date = new Date(seconds * 1000);
  return `${dateOf(date)} ${two(date.getHours())}:${two(date.getMinutes())}`;
};

/** "1 h 31 min" / "1 min": whole minutes, hours from 60 minutes on. */
export function durationText(seconds: number, t: FixedT): string {
  const minutes = Math.round(seconds / 60);
  if (minutes >= 60) return t('report.doc.durationHours', { h: Math.floor(minutes / 60), m: minutes % 60 });
  return t('report.doc.durationMinutes', { m: minutes });
}

export function statusText(data: ReportData, t: FixedT): string {
  switch (data.outcome) {
    case 'completed':
      return t('report.doc.statusCompleted');
    case 'running':
      return t('report.doc.statusRunning');
    case 'stopped':
      return data.progressPercent !== undefined ? t('report.doc.statusStoppedAt', { percent: data.progressPercent }) : t('report.doc.statusStopped');
    default:
      return data.progressPercent !== undefined ? t('report.doc.statusInterruptedAt', { percent: data.progressPercent }) : t('report.doc.statusInterrupted');
  }
}

type Row = [label: string, value: string | undefined];

interface Section {
  titleKey: string;
  columns: 1 | 2;
  rows: Row[];
}

function sectionsOf(data: ReportData, form: ReportForm, lang: ReportLang, t: FixedT) {
  const number = (value: number, decimals: number) => new Intl.NumberFormat(lang, { maximumFractionDigits: decimals }).format(value);
  const measured = (value: number | undefined, decimals: number, unitKey: string) => (value === undefined ? undefined : `${number(value, decimals)} ${t(unitKey)}`);
  const temperature = (value: number | undefined) => (value === undefined ? undefined : `${number(value, 0)} °C`);
  const when = (seconds: number | undefined) => (seconds === undefined ? undefined : dateTimeOf(seconds));
  const lasting = (seconds: number | undefined) => (seconds === undefined ? undefined : durationText(seconds, t));
  const field = (value: string) => cleanLine(value, FIELD_LIMIT);
  const quantity = field(form.quantity);
  const { name, serial } = data.printer ?? {};
  const printer = name && serial && name !== serial ? `${name} (${serial})` : (name ?? serial);
  const part: Section = {
    titleKey: 'report.doc.sectionPart',
    columns: 1,
    rows: [
      ['report.doc.partNumber', field(form.partNumber)],
      ['report.doc.partName', field(form.partName)],
      ['report.doc.customer', field(form.customer)],
      ['report.doc.orderNumber', field(form.orderNumber)],
      ['report.doc.quantity', quantity ? `${quantity} ${t('report.doc.unitPcs')}` : undefined],
    ],
  };
  const result: Section = {
    titleKey: 'report.doc.sectionResult',
    columns: 2,
    rows: [
      ['report.doc.status', statusText(data, t)],
      ['report.doc.start', when(data.startTime)],
      ['report.doc.end', when(data.endTime)],
      ['report.doc.printTime', lasting(data.printDurationSec)],
      ['report.doc.totalTime', lasting(data.totalDurationSec)],
      ['report.doc.estimate', lasting(data.estimatedSec)],
    ],
  };
  const material: Section = {
    titleKey: 'report.doc.sectionMaterial',
    columns: 2,
    rows: [
      ['report.doc.filamentType', data.filamentType],
      ['report.doc.filamentName', data.filamentName],
      ['report.doc.filamentLength', measured(data.filamentUsedMm === undefined ? undefined : data.filamentUsedMm / 1000, 2, 'report.doc.unitM')],
      ['report.doc.filamentWeight', measured(data.filamentUsedGrams, 1, 'report.doc.unitG')],
    ],
  };
  const process: Section = {
    titleKey: 'report.doc.sectionProcess',
    columns: 2,
    rows: [
      ['report.doc.printer', printer],
      ['report.doc.nozzle', measured(data.nozzleDiameterMm, 2, 'report.doc.unitMm')],
      ['report.doc.layer', measured(data.layerHeightMm, 2, 'report.doc.unitMm')],
      ['report.doc.firstLayer', measured(data.firstLayerHeightMm, 2, 'report.doc.unitMm')],
      ['report.doc.objectHeight', measured(data.objectHeightMm, 1, 'report.doc.unitMm')],
      ['report.doc.layerCount', data.layerCount === undefined ? undefined : number(data.layerCount, 0)],
      ['report.doc.nozzleTemp', temperature(data.firstLayerExtruderC)],
      ['report.doc.bedTemp', temperature(data.firstLayerBedC)],
      ['report.doc.chamberTemp', temperature(data.chamberC)],
      ['report.doc.slicer', data.slicer === undefined ? undefined : data.slicerVersion ? `${data.slicer} ${data.slicerVersion}` : data.slicer],
      ['report.doc.file', data.filename],
    ],
  };
  const keep = (section: Section): Section => ({
    ...section,
    rows: section.rows.map(([label, value]): Row => [label, value === undefined ? undefined : cleanLine(value, ROW_LIMIT)]).filter(([, value]) => !!value),
  });
  return { part: keep(part), after: [result, material, process].map(keep) };
}

interface Cell {
  labelX: number;
  labelWidth: number;
  valueX: number;
  valueWidth: number;
}

const ONE_COLUMN: Cell[] = [{ labelX: LEFT, labelWidth: 50, valueX: LEFT + 52, valueWidth: 128 }];
const TWO_COLUMNS: Cell[] = [LEFT, LEFT + 86 + 8].map((left) => ({ labelX: left, labelWidth: 32, valueX: left + 34, valueWidth: 52 }));

/**
 * Whether a piece of height `h` at `y` starts a new page: it would pass the
 * bottom and `y` is not already at the top (a piece taller than a page then
 * stands at the top of its own page and runs past the limit).
 */
export const breaksBefore = (y: number, h: number) => y + h > CONTENT_BOTTOM && y !== TOP;

class Layout {
  readonly pages: ReportPage[] = [];
  readonly images: ReportDoc['images'] = [];
  y = TOP;

  constructor() {
    this.newPage();
  }

  private get page() {
    return this.pages[this.pages.length - 1]!;
  }

  private newPage() {
    this.pages.push({ texts: [], rules: [], images: [] });
    this.y = TOP;
  }

  room(h: number) {
    if (breaksBefore(this.y, h)) this.newPage();
  }

  text(x: number, baseline: number, sizePt: number, text: string, gray: number) {
    this.page.texts.push({ x, baseline, sizePt, text, gray });
  }

  rule(x1: number, x2: number, y: number, widthMm: number, gray: number) {
    this.page.rules.push({ x1, y1: y, x2, y2: y, widthMm, gray });
  }

  image(box: { x: number; y: number; w: number; h: number }, image: ReportImage) {
    this.images.push({ format: image.format, base64: image.base64 });
    this.page.images.push({ ...box, ref: this.images.length - 1 });
  }

  sectionTitle(title: string) {
    this.text(LEFT, this.y + 3, SIZE.sectionTitle, cutText(title.toUpperCase(), CONTENT_WIDTH, SIZE.sectionTitle), MUTED);
    this.rule(LEFT, RIGHT, this.y + 4.6, 0.15, 0.75);
    this.y += 7;
  }
}

function header(layout: Layout, executor: string, title: string, issued: string) {
  let y = 19;
  const executorLines = executor ? wrapText(executor, CONTENT_WIDTH, SIZE.executor) : [];
  for (const line of executorLines) {
    layout.text(LEFT, y, SIZE.executor, line, MUTED);
    y += LINE.executor;
  }
  if (executorLines.length > 0) y += 2.6;
  const titleText = cutText(title, CONTENT_WIDTH, SIZE.title);
  layout.text(LEFT, y, SIZE.title, titleText, INK);
  const issuedText = cutText(issued, CONTENT_WIDTH, SIZE.issued);
  const issuedWidth = textWidthMm(issuedText, SIZE.issued);
  if (textWidthMm(titleText, SIZE.title) + 8 + issuedWidth <= CONTENT_WIDTH) {
    layout.text(RIGHT - issuedWidth, y, SIZE.issued, issuedText, MUTED);
  } else {
    y += LINE.value;
    layout.text(LEFT, y, SIZE.issued, issuedText, MUTED);
  }
  layout.rule(LEFT, RIGHT, y + 3, 0.4, 0.2);
  layout.y = y + 9;
}

function section(layout: Layout, title: string, columns: 1 | 2, rows: [string, string][]) {
  if (rows.length === 0) return;
  const cells = columns === 1 ? ONE_COLUMN : TWO_COLUMNS;
  const lines: { label: string[]; value: string[]; cell: Cell }[][] = [];
  for (let i = 0; i < rows.length; i += columns) {
    lines.push(
      rows.slice(i, i + columns).map(([label, value], index) => {
        const cell = cells[index]!;
        return { label: wrapText(label, cell.labelWidth, SIZE.label), value: wrapText(value, cell.valueWidth, SIZE.value), cell };
      }),
    );
  }
  const heightOf = (line: (typeof lines)[number]) => Math.max(...line.map((c) => Math.max(c.label.length * LINE.label, c.value.length * LINE.value))) + 1.4;
  layout.room(7 + heightOf(lines[0]!));
  layout.sectionTitle(title);
  for (const line of lines) {
    const height = heightOf(line);
    layout.room(height);
    for (const { label, value, cell } of line) {
      label.forEach((text, i) => layout.text(cell.labelX, layout.y + 3.2 + i * LINE.label, SIZE.label, text, MUTED));
      value.forEach((text, i) => layout.text(cell.valueX, layout.y + 3.2 + i * LINE.value, SIZE.value, text, INK));
    }
    layout.y += height;
  }
  layout.y += 4;
}

const FIGURE_HEIGHT = 44;

function figures(layout: Layout, figures: { image: ReportImage; caption: string }[]) {
  const shown = figures.filter(({ image }) => image.widthPx > 0 && image.heightPx > 0).slice(0, 2);
  if (shown.length === 0) return;
  layout.room(50);
  const boxWidth = shown.length === 1 ? CONTENT_WIDTH : 86;
  shown.forEach(({ image, caption }, index) => {
    const boxX = LEFT + index * (boxWidth + 8);
    const scale = Math.min(boxWidth / image.widthPx, FIGURE_HEIGHT / image.heightPx);
    const w = image.widthPx * scale;
    const h = image.heightPx * scale;
    layout.image({ x: boxX + (boxWidth - w) / 2, y: layout.y + (FIGURE_HEIGHT - h) / 2, w, h }, image);
    const text = cutText(caption, boxWidth, SIZE.caption);
    layout.text(boxX + (boxWidth - textWidthMm(text, SIZE.caption)) / 2, layout.y + 48, SIZE.caption, text, MUTED);
  });
  layout.y += 54;
}

function note(layout: Layout, title: string, text: string) {
  if (!text) return;
  const lines = text.split('\n').flatMap((line) => (line.trim() ? wrapText(line, CONTENT_WIDTH, SIZE.value) : ['']));
  layout.room(7 + LINE.value);
  layout.sectionTitle(title);
  for (const line of lines) {
    layout.room(LINE.value);
    if (line) layout.text(LEFT, layout.y + 3.2, SIZE.value, line, INK);
    layout.y += LINE.value;
  }
  layout.y += 4;
}

function signatures(layout: Layout, labels: string[]) {
  layout.room(18);
  const width = (CONTENT_WIDTH - 8 * (labels.length - 1)) / labels.length;
  labels.forEach((label, index) => {
    const left = LEFT + index * (width + 8);
    layout.rule(left, left + width, layout.y + 10, 0.2, INK);
    layout.text(left, layout.y + 14, SIZE.label, cutText(label, width, SIZE.label), MUTED);
  });
  layout.y += 18;
}

export interface ReportInput {
  data: ReportData;
  form: ReportForm;
  images: { model?: ReportImage | null; photo?: ReportImage | null };
  issuedAt: Date;
  /** Translator fixed to `form.lang`. */
  t: FixedT;
}

/** The whole report as a page model. */
export function buildReportDoc({ data, form, images, issuedAt, t }: ReportInput): ReportDoc {
  const layout = new Layout();
  const date = dateOf(issuedAt);
  const title = t('report.doc.title', { id: data.jobId });
  header(layout, cleanLine(form.executor, FIELD_LIMIT), title, t('report.doc.issued', { date }));
  const { part, after } = sectionsOf(data, form, form.lang, t);
  const rowsOf = (rows: Row[]) => rows.map(([label, value]): [string, string] => [t(label), value!]);
  section(layout, t(part.titleKey), part.columns, rowsOf(part.rows));
  const pictures = [
    images.model ? { image: images.model, caption: t('report.doc.figureModel') } : null,
    images.photo ? { image: images.photo, caption: t('report.doc.figurePhoto') } : null,
  ].filter((item) => item !== null);
  figures(layout, pictures);
  for (const { titleKey, columns, rows } of after) section(layout, t(titleKey), columns, rowsOf(rows));
  note(layout, t('report.doc.sectionNote'), cleanNote(form.note));
  signatures(layout, [t('report.doc.signExecutor'), t('report.doc.signQc'), t('report.doc.signDate')]);
  const pages = layout.pages.length;
  layout.pages.forEach((page, index) => {
    const footer = t('report.doc.footer', { title, date, page: index + 1, pages });
    page.texts.push({ x: LEFT, baseline: FOOTER_BASELINE, sizePt: SIZE.footer, text: cutText(footer, CONTENT_WIDTH, SIZE.footer), gray: MUTED });
  });
  return { pageWidthMm: PAGE_WIDTH, pageHeightMm: PAGE_HEIGHT, pages: layout.pages, images: layout.images };
}

// Backslash, slash, colon, asterisk, question mark, double quote, angle brackets, bar and control characters.
const UNSAFE = /[\\/:*?"<>|\u0000-\u001f\u007f]/g;

/** "parts/Gear:v2.GCODE" with job 0042 → "Gear_v2_report_0042.pdf". */
export function suggestedReportName(filename: string, jobId: string): string {
  const last = filename.slice(filename.lastIndexOf('/') + 1).replace(/\.gcode$/i, '');
  const stem = codePoints(last.replace(UNSAFE, '_').trim()).slice(0, 80).join('');
  return `${stem || 'print'}_report_${jobId}.pdf`;
}
