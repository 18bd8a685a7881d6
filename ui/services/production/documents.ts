// The PDF documents the backend writes: the print-job report, saved where the
// user picks or printed at once, and the spool-label sheet. Their screens lay
// out the pages in millimetres, set in the one monospace font the backend
// embeds; these commands carry the page models.
import { invoke } from '../../framework';

/** Width in millimetres of one character of the documents' font at `sizePt`. */
export const charWidthMm = (sizePt: number) => (sizePt * 0.6 * 25.4) / 72;

/** Width in millimetres of `text`, one character per code point, at `sizePt`. */
export const textWidthMm = (text: string, sizePt: number) => Array.from(text).length * charWidthMm(sizePt);

/** A line of text: its left edge and baseline in mm, its size in points, and its gray (0 black … 1 white). */
export interface ReportText {
  x: number;
  baseline: number;
  sizePt: number;
  text: string;
  gray: number;
}

/** A straight rule from (x1, y1) to (x2, y2) in mm. */
export interface ReportRule {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  widthMm: number;
  gray: number;
}

/** Where an image of the document's list (`ref`, its index) is drawn, in mm. */
export interface ReportImageBox {
  x: number;
  y: number;
  w: number;
  h: number;
  ref: number;
}

export interface ReportPage {
  texts: ReportText[];
  rules: ReportRule[];
  images: ReportImageBox[];
}

export interface ReportDoc {
  pageWidthMm: number;
  pageHeightMm: number;
  pages: ReportPage[];
  images: { format: 'png' | 'jpeg'; base64: string }[];
}

/** A filled black rectangle of a label sheet, in mm. */
export interface MmRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A black line of text of a label sheet: its left edge and baseline in mm, its size in points. */
export interface MmText {
  x: number;
  baseline: number;
  sizePt: number;
  text: string;
}

export interface LabelPage {
  rects: MmRect[];
  texts: MmText[];
}

export interface LabelSheetDoc {
  pageWidthMm: number;
  pageHeightMm: number;
  pages: LabelPage[];
}

/** Saves a print report; answers the chosen path, or null when the user cancelled. */
export const savePrintReport = (doc: ReportDoc, suggestedName: string) => invoke<string | null>('save_print_report', { doc, suggestedName });

/** Writes a print report to the cache folder and opens it in the default viewer. */
export const printPrintReport = (doc: ReportDoc) => invoke<unknown>('print_print_report', { doc });

/** Saves a spool-label sheet; answers the chosen path, or null when the user cancelled. */
export const saveLabelSheetPdf = (doc: LabelSheetDoc, suggestedName: string) => invoke<string | null>('save_label_sheet', { doc, suggestedName });
