// Measured grid geometry: columns by width, cell width, tile widths and the
// two resize handles.
import { clamp, MAX_HEIGHT_PX, MIN_HEIGHT_PX } from './layout';

export const COLUMN_GAP = 16;
export const UNMEASURED_WIDTH = 1200;
export const UNMEASURED_ROWS = 8;
export const TILE_SPACER = 16;

export const columnsFor = (width: number) => (width < 700 ? 1 : width < 820 ? 8 : 12);
export const cellWidth = (width: number, columns: number) => (width - COLUMN_GAP * (columns - 1)) / columns;
export const tileSpan = (w: number, columns: number) => Math.min(w, columns);
export const tilePixelWidth = (w: number, cell: number) => w * cell + (w - 1) * COLUMN_GAP;
/** Rows of 1 px a tile spans: its measured height, 8 before the first measurement. */
export const rowSpan = (measured: number | null) => (measured === null ? UNMEASURED_ROWS : Math.ceil(measured));

export function widthFromDrag(startW: number, dx: number, cell: number, minW: number, columns: number): number {
  const moved = Math.round(dx / (cell + COLUMN_GAP));
  return clamp(startW + moved, minW, columns);
}

export function heightFromDrag(startHeight: number, dy: number): number {
  return clamp(Math.round(startHeight + dy), Math.min(MIN_HEIGHT_PX, Math.round(startHeight)), MAX_HEIGHT_PX);
}
