// A ZIP of config files: read a few at a time, packed with deflate, named
// after the printer and the moment.
import { zipSync, type Zippable } from 'fflate';
import { fileStamp, safeFileName } from '../../services/gcode/fileName';
import { isSafeName, type ConfigFile } from './configFiles';

export const READ_BATCH = 4;
const DEFLATE_LEVEL = 6;
const FIRST_ZIP_YEAR = 1980;
const LAST_ZIP_YEAR = 2099;

export interface ReadConfigFile extends ConfigFile {
  bytes: Uint8Array;
}

/** A file that could not be read; the archive is not saved. */
export class ArchiveReadError extends Error {
  constructor(
    readonly path: string,
    readonly reason: string,
  ) {
    super(`${path}: ${reason}`);
  }
}

/** Reads every file, `READ_BATCH` at a time, reporting how many are done; an unsafe path is refused before any read. */
export async function readConfigFiles(
  files: readonly ConfigFile[],
  read: (path: string) => Promise<Uint8Array>,
  onProgress: (done: number, total: number) => void,
): Promise<ReadConfigFile[]> {
  const unsafe = files.find((file) => !isSafeName(file.path));
  if (unsafe) throw new ArchiveReadError(unsafe.path, 'unsafe path');
  const out: ReadConfigFile[] = [];
  onProgress(0, files.length);
  for (let start = 0; start < files.length; start += READ_BATCH) {
    const batch = files.slice(start, start + READ_BATCH);
    const batchRead = await Promise.all(
      batch.map(async (file) => {
        try {
          return { ...file, bytes: await read(file.path) };
        } catch (error) {
          throw new ArchiveReadError(file.path, error instanceof Error ? error.message : String(error));
        }
      }),
    );
    out.push(...batchRead);
    onProgress(out.length, files.length);
  }
  return out;
}

/** The ZIP bytes: each entry under its path, with its time when a ZIP can hold that year. */
export function zipConfigFiles(files: readonly ReadConfigFile[]): Uint8Array {
  const entries: Zippable = {};
  for (const file of files) {
    const time = new Date(file.modified * 1000);
    const year = time.getFullYear();
    entries[file.path] = [file.bytes, year >= FIRST_ZIP_YEAR && year <= LAST_ZIP_YEAR ? { level: DEFLATE_LEVEL, mtime: time } : { level: DEFLATE_LEVEL }];
  }
  return zipSync(entries);
}

/** "<printer>_config_<stamp>.zip", or "config_<stamp>.zip" without a printer name. */
export function archiveName(printerName: string | null | undefined, now: Date): string {
  const bare = `config_${fileStamp(now)}.zip`;
  const printer = (printerName ?? '').replace(/[/\\]+/g, '-').trim();
  return safeFileName(printer ? `${printer}_${bare}` : bare, bare);
}
