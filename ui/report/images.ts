// Pictures for the report: kind sniffed from the first bytes, size learned by
// decoding, limits on bytes and pixels, and their Base64.
import { base64Of } from '../kit/wire';
import type { ReportImage } from './model';

export const IMAGE_BYTES_LIMIT = 8 * 1024 * 1024;
export const IMAGE_PIXELS_LIMIT = 16_000_000;

/** "png" or "jpeg" by magic bytes, else null. */
export function sniffImage(bytes: Uint8Array): 'png' | 'jpeg' | null {
  if (bytes.length >= 8 && bytes[0] === 137 && bytes[1] === 80 && bytes[2] === 78 && bytes[3] === 71) return 'png';
  if (bytes.length >= 3 && bytes[0] === 255 && bytes[1] === 216 && bytes[2] === 255) return 'jpeg';
  return null;
}

export type MeasureImage = (blob: Blob) => Promise<{ width: number; height: number }>;

export const measureWithBitmap: MeasureImage = async (blob) => {
  const bitmap = await createImageBitmap(blob);
  const size = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return size;
};

/** The report image of `bytes`, or null when it is missing, too big, of another kind or undecodable. */
export async function prepareReportImage(bytes: Uint8Array | null | undefined, measure: MeasureImage = measureWithBitmap): Promise<ReportImage | null> {
  if (!bytes || bytes.length === 0 || bytes.length > IMAGE_BYTES_LIMIT) return null;
  const format = sniffImage(bytes);
  if (!format) return null;
  try {
    const { width, height } = await measure(new Blob([bytes as BlobPart], { type: `image/${format}` }));
    if (!(width > 0 && height > 0) || width * height > IMAGE_PIXELS_LIMIT) return null;
    return { format, base64: base64Of(bytes), widthPx: width, heightPx: height };
  } catch {
    console.warn('Print report: image skipped');
    return null;
  }
}
