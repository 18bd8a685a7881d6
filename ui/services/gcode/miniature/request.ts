// One request of the miniature worker: the print file's bytes to a miniature
// (or null), with the buffers to hand back without copying.
import { parseGcodeFacts, type Plate } from '../toolpath/facts';
import type { PointList } from '../toolpath/model';
import { parseGcode } from '../toolpath/parse';
import { decodePcode } from '../toolpath/pcode';
import { buildMiniature, miniatureBuffers, type Miniature } from './build';

export interface MiniatureRequest {
  id: number;
  source: { kind: 'pcode' | 'gcode'; bytes: ArrayBuffer };
  plate: Plate | null;
}

export interface MiniatureReply {
  id: number;
  data: Miniature | null;
  error?: string;
}

export function answerRequest({ id, source, plate }: MiniatureRequest): { reply: MiniatureReply; transfer: ArrayBuffer[] } {
  try {
    let points: PointList;
    let given = plate;
    if (source.kind === 'pcode') {
      points = decodePcode(new Uint8Array(source.bytes));
    } else {
      const text = new TextDecoder().decode(source.bytes);
      points = parseGcode(text);
      given ??= parseGcodeFacts(text).plate;
    }
    const data = buildMiniature(points, given);
    return { reply: { id, data }, transfer: data ? miniatureBuffers(data) : [] };
  } catch (error) {
    return { reply: { id, data: null, error: error instanceof Error ? error.message : String(error) }, transfer: [] };
  }
}
