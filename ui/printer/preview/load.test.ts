import { beforeEach, describe, expect, it } from 'vitest';
import { clearModelCache, loadGcodeModel, peekCachedModel } from '../../services/gcode/toolpath/loader';
import type { PrinterFileClient } from '../../services/gcode/toolpath/remote';
import { PREVIEW_DOWNLOAD_LIMIT, previewState } from './load';

const idle = { loading: false, model: null, error: null, tooLarge: false, refused: false };
const model = { lines: [], layers: [], bounds: { minX: 0, maxX: 1, minY: 0, maxY: 1, minZ: 0, maxZ: 1 } };

/** A printer whose G-code file announces `length` bytes. */
function printer(length: number): PrinterFileClient & { paths: string[] } {
  const paths: string[] = [];
  return {
    url: 'http://127.0.0.1:7125',
    paths,
    async fetch(path) {
      paths.push(path);
      return new Response(';LAYER:0\nG1 X1 Y1 Z0.2 E1\nG1 X5 E2\n', { headers: { 'Content-Length': String(length) } });
    },
  };
}

beforeEach(() => clearModelCache());

describe('print preview loading', () => {
  it.each([
    ['no file', '', { ...idle, loading: true }, 'none'],
    ['loading', 'a.gcode', { ...idle, loading: true }, 'loading'],
    ['not started yet', 'a.gcode', idle, 'loading'],
    ['ready', 'a.gcode', { ...idle, model }, 'ready'],
    ['too large', 'a.gcode', { ...idle, tooLarge: true }, 'too-large'],
    ['error', 'a.gcode', { ...idle, error: 'HTTP 500' }, 'error'],
    ['refused', 'a.gcode', { ...idle, refused: true, error: 'Not shown' }, 'refused'],
  ] as const)('%s', (_name, filename, load, state) => expect(previewState(load, filename)).toBe(state));

  it('refuses files over 30 MiB and keeps loaded models for the next look', async () => {
    const large = printer(PREVIEW_DOWNLOAD_LIMIT + 1);
    expect(await loadGcodeModel(large, 'big.gcode', { size: PREVIEW_DOWNLOAD_LIMIT + 1, maxDownloadBytes: PREVIEW_DOWNLOAD_LIMIT })).toEqual({
      kind: 'too-large',
      size: PREVIEW_DOWNLOAD_LIMIT + 1,
    });

    const small = printer(PREVIEW_DOWNLOAD_LIMIT);
    const first = await loadGcodeModel(small, 'dir/part.gcode', { size: 40, maxDownloadBytes: PREVIEW_DOWNLOAD_LIMIT });
    expect(first.kind).toBe('ok');
    expect(peekCachedModel('dir/part.gcode', 40)).not.toBeNull();
    await loadGcodeModel(small, 'dir/part.gcode', { size: 40, maxDownloadBytes: PREVIEW_DOWNLOAD_LIMIT });
    expect(small.paths).toEqual(['/server/files/gcodes/dir/part.gcode']);
  });
});
