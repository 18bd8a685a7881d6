// Spool labels laid out in millimetres on an A4 sheet of 24 die-cut labels
// (70 × 37 mm): a QR code of the spool link, the number, the code and four
// short lines. The backend renders the page model into a PDF.
import { create } from 'qrcode';
import { isBackendAvailable } from '../framework';
import { charWidthMm, saveLabelSheetPdf, textWidthMm, type LabelPage, type LabelSheetDoc, type MmRect, type MmText } from '../services/production/documents';
import type { Spool } from '../services/production/inventoryApi';
import { formatSpoolCode, spoolLink, spoolNumber } from '../services/production/spoolNumber';

export interface Label {
  code: string;
  number: number | null;
  lines: string[];
}

export interface SheetSpec {
  id: string;
  pageWidthMm: number;
  pageHeightMm: number;
  columns: number;
  rows: number;
  labelWidthMm: number;
  labelHeightMm: number;
  topMarginMm: number;
  leftMarginMm: number;
}

export const LABEL_SHEET_A4_24: SheetSpec = {
  id: 'a4-24-70x37',
  pageWidthMm: 210,
  pageHeightMm: 297,
  columns: 3,
  rows: 8,
  labelWidthMm: 70,
  labelHeightMm: 37,
  topMarginMm: 0.5,
  leftMarginMm: 0,
};

const PADDING = 3;
const QR_SQUARE = 27;
const QUIET_MODULES = 4;
const QR_VERSION = 4;
const QR_SIZE = 33;
const QR_GAP = 1;
const RUN_OVERLAP = 0.02;
const LINE_PT = 7.5;
const MAX_HEADLINE_PT = 20;

const chars = (text: string) => [...text];

export function fitText(text: string, widthMm: number, sizePt: number): string {
  const trimmed = chars(text.trim());
  const n = Math.floor(widthMm / charWidthMm(sizePt));
  if (trimmed.length <= n) return trimmed.join('');
  if (n < 1) return '';
  return `${trimmed.slice(0, n - 1).join('')}…`;
}

export function headlineSize(text: string, widthMm: number): number {
  const perChar = charWidthMm(1) * Math.max(1, chars(text).length);
  return Math.min(MAX_HEADLINE_PT, Math.floor((10 * widthMm) / perChar - 0.000001) / 10);
}

/** The module matrix of a version 4, level Q code of the text as one byte segment; throws when it does not fit. */
export function qrMatrix(text: string): boolean[][] {
  const segments = [{ data: new TextEncoder().encode(text), mode: 'byte' as const }];
  const code = create(segments, { version: QR_VERSION, errorCorrectionLevel: 'Q' });
  const { size, data } = code.modules;
  if (size !== QR_SIZE) throw new Error(`QR code of ${size} modules, expected ${QR_SIZE}`);
  return Array.from({ length: size }, (_, row) => Array.from({ length: size }, (_, col) => data[row * size + col] === 1));
}

function qrRects(matrix: boolean[][], left: number, top: number): MmRect[] {
  const m = QR_SQUARE / (QR_SIZE + 2 * QUIET_MODULES);
  const rects: MmRect[] = [];
  matrix.forEach((row, r) => {
    let c = 0;
    while (c < row.length) {
      if (!row[c]) {
        c += 1;
        continue;
      }
      const start = c;
      while (c < row.length && row[c]) c += 1;
      rects.push({ x: left + (QUIET_MODULES + start) * m, y: top + (QUIET_MODULES + r) * m, w: (c - start) * m + RUN_OVERLAP, h: m + RUN_OVERLAP });
    }
  });
  return rects;
}

function layoutLabel(label: Label, x: number, y: number, sheet: SheetSpec, publicBase: string): LabelPage {
  const numbered = label.number !== null;
  const qrTop = numbered ? y + PADDING : y + (sheet.labelHeightMm - QR_SQUARE) / 2;
  const rects = qrRects(qrMatrix(spoolLink(publicBase, label.code)), x + PADDING, qrTop);
  const column = x + PADDING + QR_SQUARE + QR_GAP;
  const width = sheet.labelWidthMm - (PADDING + QR_SQUARE + QR_GAP) - PADDING;
  const code = formatSpoolCode(label.code);
  const texts: MmText[] = [];
  if (numbered) {
    const headline = `№ ${label.number}`;
    texts.push({ x: column, baseline: y + 10.5, sizePt: headlineSize(headline, width), text: headline });
    const under = fitText(code, QR_SQUARE, 7);
    texts.push({ x: x + PADDING + (QR_SQUARE - textWidthMm(under, 7)) / 2, baseline: y + 33.5, sizePt: 7, text: under });
  } else {
    texts.push({ x: column, baseline: y + 9, sizePt: 11, text: fitText(code, width, 11) });
  }
  const first = numbered ? 15.5 : 14;
  label.lines.slice(0, 4).forEach((line, i) => {
    texts.push({ x: column, baseline: y + first + i * 4.5, sizePt: LINE_PT, text: fitText(line, width, LINE_PT) });
  });
  return { rects, texts };
}

export function buildLabelSheet(labels: Label[], publicBase: string, sheet: SheetSpec = LABEL_SHEET_A4_24): LabelSheetDoc {
  const perPage = sheet.columns * sheet.rows;
  const pages: LabelPage[] = [];
  labels.forEach((label, i) => {
    const within = i % perPage;
    if (within === 0) pages.push({ rects: [], texts: [] });
    const x = sheet.leftMarginMm + (within % sheet.columns) * sheet.labelWidthMm;
    const y = sheet.topMarginMm + Math.floor(within / sheet.columns) * sheet.labelHeightMm;
    const laid = layoutLabel(label, x, y, sheet, publicBase);
    const page = pages[pages.length - 1];
    page.rects.push(...laid.rects);
    page.texts.push(...laid.texts);
  });
  return { pageWidthMm: sheet.pageWidthMm, pageHeightMm: sheet.pageHeightMm, pages };
}

export function spoolLabel(spool: Spool, options: { mass: (grams: number) => string; receivedOn: string | null }): Label {
  const material = spool.color_name ? `${spool.material} · ${spool.color_name}` : spool.material;
  const weight = options.mass(spool.net_weight_g);
  return {
    code: spool.code,
    number: spoolNumber(spool),
    lines: [spool.manufacturer, spool.name, material, options.receivedOn ? `${weight} · ${options.receivedOn}` : weight],
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

export const labelSheetFileName = (date: Date) => `spool-labels-${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}.pdf`;

export async function saveLabelSheet(doc: LabelSheetDoc, suggestedName: string): Promise<'saved' | 'cancelled' | 'needs-app'> {
  if (!isBackendAvailable()) return 'needs-app';
  const answer = await saveLabelSheetPdf(doc, suggestedName);
  return answer === null || answer === undefined ? 'cancelled' : 'saved';
}
