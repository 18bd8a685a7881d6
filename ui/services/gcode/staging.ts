// Turns a browser file into a file on disk through the backend's staging
// commands, reads a file's slicer header, and picks a G-code file on disk.
import { invoke, openFileDialog, type InvokeArgs, type InvokeOptions } from '../../framework';
import { toError } from '../hub/errors';
import { logger } from '../../framework/logger';
import { GCODE_EXTENSIONS } from './fileDrop';

export const STAGE_SLICE_BYTES = 4 * 1024 * 1024;

export interface StagedFile {
  id: string;
  path: string;
}

/** The slicer header of a file on disk, as the backend reads it. */
export interface GcodeHeader {
  file_name: string;
  size: number;
  printer_model: string | null;
  nozzle_mm: number | null;
  layer_height_mm: number | null;
  filament_type: string | null;
  filament_colour: string | null;
  est_grams: number | null;
  est_print_secs: number | null;
  layer_count: number | null;
}

async function command<T>(name: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  try {
    return await invoke<T>(name, args, options);
  } catch (error) {
    throw toError(error);
  }
}

export async function discardStage(id: string): Promise<void> {
  try {
    await invoke('stage_gcode_discard', { id });
  } catch (error) {
    logger.warn('[gcode-stage] временный файл не убран:', error);
  }
}

export async function stageDroppedFile(file: Blob & { name: string }): Promise<StagedFile> {
  const id = await command<string>('stage_gcode_open', { fileName: file.name, size: file.size });
  try {
    for (let offset = 0; offset < file.size; offset += STAGE_SLICE_BYTES) {
      const slice = new Uint8Array(await file.slice(offset, offset + STAGE_SLICE_BYTES).arrayBuffer());
      await command('stage_gcode_chunk', slice, { headers: { 'Gcode-Stage-Id': id } });
    }
    const path = await command<string>('stage_gcode_finish', { id });
    return { id, path };
  } catch (error) {
    await discardStage(id);
    throw error;
  }
}

export function inspectGcodeFile(path: string): Promise<GcodeHeader> {
  return command<GcodeHeader>('inspect_gcode_file', { path });
}

export async function pickGcodeFile(): Promise<string | null> {
  const extensions = GCODE_EXTENSIONS.map((extension) => extension.slice(1));
  const chosen = await openFileDialog({ multiple: false, directory: false, filters: [{ name: 'G-code', extensions }] });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen;
}
