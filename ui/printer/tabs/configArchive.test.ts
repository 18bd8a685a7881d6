import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { archiveName, ArchiveReadError, readConfigFiles, zipConfigFiles } from './configArchive';

const encode = (text: string) => new TextEncoder().encode(text);

/** Each local entry's name and DOS date and time, read from the archive's headers. */
function entryTimes(zip: Uint8Array): Map<string, Date> {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const times = new Map<string, Date>();
  for (let at = 0; view.getUint32(at, true) === 0x04034b50;) {
    const time = view.getUint16(at + 10, true);
    const date = view.getUint16(at + 12, true);
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const extraLength = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(zip.subarray(at + 30, at + 30 + nameLength));
    times.set(name, new Date(1980 + (date >> 9), ((date >> 5) & 15) - 1, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2));
    at += 30 + nameLength + extraLength + size;
  }
  return times;
}

describe('config archive', () => {
  it('keeps paths, bytes and the times a ZIP can hold', () => {
    const kept = new Date(2026, 2, 4, 10, 20, 30).getTime() / 1000;
    const zip = zipConfigFiles([
      { path: 'printer.cfg', size: 0, modified: kept, bytes: encode('[printer]\nkinematics: corexy\n'.repeat(50)) },
      { path: 'macros/purge.cfg', size: 0, modified: new Date(1975, 0, 1).getTime() / 1000, bytes: encode('[gcode_macro PURGE]\n') },
      { path: 'empty.cfg', size: 0, modified: 0, bytes: new Uint8Array() },
    ]);
    const files = unzipSync(zip);
    expect(Object.keys(files).sort()).toEqual(['empty.cfg', 'macros/purge.cfg', 'printer.cfg']);
    expect(new TextDecoder().decode(files['macros/purge.cfg'])).toBe('[gcode_macro PURGE]\n');
    expect(files['printer.cfg']!.length).toBe(1450);
    const times = entryTimes(zip);
    expect(times.get('printer.cfg')).toEqual(new Date(kept * 1000));
    // Out-of-range years are not written as the file's time.
    expect(times.get('macros/purge.cfg')!.getFullYear()).toBeGreaterThanOrEqual(2026);
    expect(times.get('empty.cfg')!.getFullYear()).toBeGreaterThanOrEqual(2026);
  });

  it('reads four files at a time and reports progress', async () => {
    const files = Array.from({ length: 9 }, (_, index) => ({ path: `f${index}.cfg`, size: 1, modified: 0 }));
    let running = 0;
    const batches: number[] = [];
    const progress: string[] = [];
    const read = async (path: string) => {
      running += 1;
      if (running === 1) batches.push(0);
      batches[batches.length - 1]! += 1;
      await new Promise((resolve) => setTimeout(resolve, 1));
      running -= 1;
      return encode(path);
    };
    const got = await readConfigFiles(files, read, (done, total) => progress.push(`${done}/${total}`));
    expect(batches).toEqual([4, 4, 1]);
    expect(progress).toEqual(['0/9', '4/9', '8/9', '9/9']);
    expect(got.map((file) => new TextDecoder().decode(file.bytes))).toEqual(files.map((file) => file.path));
  });

  it.each([
    [['ok.cfg', '../escape.cfg'], '../escape.cfg', 'unsafe path', 0],
    [['ok.cfg', 'gone.cfg'], 'gone.cfg', 'HTTP 404', 2],
  ])('fails %j on %s (%s)', async (paths, failed, reason, reads) => {
    let count = 0;
    const read = async (path: string) => {
      count += 1;
      if (path === 'gone.cfg') throw new Error('HTTP 404');
      return encode(path);
    };
    const error = await readConfigFiles(
      paths.map((path) => ({ path, size: 0, modified: 0 })),
      read,
      () => {},
    ).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(ArchiveReadError);
    expect(error).toMatchObject({ path: failed, reason });
    expect(count).toBe(reads);
  });

  it.each([
    ['Voron 2.4', 'Voron 2.4_config_2026-03-04_09-05.zip'],
    ['shop//left\\\\bay', 'shop-left-bay_config_2026-03-04_09-05.zip'],
    ['  ', 'config_2026-03-04_09-05.zip'],
    [null, 'config_2026-03-04_09-05.zip'],
    ['a:b*?', 'a_b__config_2026-03-04_09-05.zip'],
  ])('names the archive of %j %s', (printer, name) => expect(archiveName(printer, new Date(2026, 2, 4, 9, 5))).toBe(name));
});
