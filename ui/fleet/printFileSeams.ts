// The companion's toolpath preview and the slicer facts of a print file come
// with the print-file tools; until then neither is available.
import type { Endpoint } from '../printer/endpoint';

export interface Plate {
  minX: number;
  minY: number;
  sizeX: number;
  sizeY: number;
}

export const fetchCompanionPreview = async (_endpoint: Endpoint, _filename: string): Promise<Uint8Array | null> => null;
export const readGcodeFacts = async (_endpoint: Endpoint, _filename: string): Promise<{ plate: Plate | null } | null> => null;
