import { describe, expect, it, vi } from 'vitest';
import { hostilePictures, pngFile } from '../../../e2e/harness/pictures';
import { fileStamp, safeFileName } from './fileName';
import { browserDownloadUrl } from './fileDownload';
import { readThumbnail, THUMBNAIL_BYTE_LIMIT, ThumbnailCache, thumbnailPath, widestThumbnail } from './thumbnails';

describe('safeFileName', () => {
  const long = `${'a'.repeat(200)}.gcode`;
  it.each([
    ['parts:v2?/cube.gcode', 'cube.gcode'],
    ['x/parts:v2?<x>|"y"*.gcode', 'parts_v2_x_y_.gcode'],
    ['C:\\jobs\\tab\u0001\u0002le.gcode', 'tab_le.gcode'],
    ['.', 'print.gcode'],
    ['x/..', 'print.gcode'],
    ['   ', 'print.gcode'],
    ['dir/', 'print.gcode'],
    [long, `${'a'.repeat(114)}.gcode`],
    ['b'.repeat(130), 'b'.repeat(120)],
  ])('%j → %j', (name, safe) => {
    expect(safeFileName(name, 'print.gcode')).toBe(safe);
    expect(safeFileName(name, 'print.gcode').length).toBeLessThanOrEqual(120);
  });

  it('stamps the local date and time', () => expect(fileStamp(new Date(2026, 0, 5, 7, 3))).toBe('2026-01-05_07-03'));
});

describe('thumbnails', () => {
  it('builds paths beside the file with each segment encoded', () => {
    expect(thumbnailPath('cube.gcode', '.thumbs/cube-300x300.png')).toBe('/server/files/gcodes/.thumbs/cube-300x300.png');
    expect(thumbnailPath('my parts/a#1.gcode', '.thumbs/a#1.png')).toBe('/server/files/gcodes/my%20parts/.thumbs/a%231.png');
  });

  it('chooses the widest thumbnail with a path', () => {
    expect(
      widestThumbnail([
        { width: 32, relativePath: 'a' },
        { width: 400, relativePath: '' },
        { width: 300, relativePath: 'c' },
      ])?.relativePath,
    ).toBe('c');
    expect(widestThumbnail([])).toBeNull();
  });

  it('releases the oldest object URL at the 101st entry', () => {
    const release = vi.fn();
    const cache = new ThumbnailCache(release);
    for (let i = 0; i < 100; i++) cache.set(`k${i}`, i === 1 ? null : `blob:${i}`);
    expect(release).not.toHaveBeenCalled();
    cache.set('k100', 'blob:100');
    expect(release).toHaveBeenCalledExactlyOnceWith('blob:0');
    expect(cache.has('k0')).toBe(false);
    cache.set('k101', 'blob:101');
    expect(release).toHaveBeenCalledTimes(1);
    expect(cache.get('k101')).toBe('blob:101');
  });
});

describe('the thumbnail check', () => {
  /** A PNG whose header says width × height, holding one row of data whatever it claims. */
  const claiming = (width: number, height: number) => pngFile(width, height, 0, Buffer.alloc(width + 1));
  const answer = (bytes: Uint8Array) => new Response(new Uint8Array(bytes), { headers: { 'Content-Type': 'image/png' } });

  it.each([
    ['a 300 × 300 PNG', true, pngFile(300, 300, 2, Buffer.alloc(300 * 901))],
    ['a PNG saying 2048 × 2048, at the limit', true, claiming(2048, 2048)],
    ['a 16 × 16 JPEG', true, hostilePictures.progressiveJpeg],
    ['a PNG of a few bytes saying 20000 × 20000', false, claiming(20000, 20000)],
    ['a PNG saying 2049 × 2048', false, claiming(2049, 2048)],
    ['a JPEG saying 24961 × 641', false, hostilePictures.jpegOf16000001Pixels],
    ['a JPEG whose stuffed byte pair hides a 32767 × 32767 frame', false, hostilePictures.stuffedJpeg],
    ['a PNG cut inside its header', false, hostilePictures.pngCutInsideIhdr],
    ['a text', false, Buffer.from('<html>not a picture</html>')],
  ] as const)('%s: accepted %s', async (_name, accepted, bytes) => {
    expect(bytes.length).toBeLessThan(THUMBNAIL_BYTE_LIMIT);
    const picture = await readThumbnail(answer(bytes));
    expect(picture === null ? null : Buffer.from(await picture.arrayBuffer())).toEqual(accepted ? Buffer.from(bytes) : null);
  });

  it.each([
    ['declared', true],
    ['streamed without a length', false],
  ])('refuses a %s body past 2 MiB, whatever its header says', async (_name, declared) => {
    const bytes = Buffer.concat([pngFile(300, 300, 0, Buffer.alloc(301 * 300)), Buffer.alloc(THUMBNAIL_BYTE_LIMIT)]);
    const body = declared ? bytes : new Response(bytes).body!;
    expect(await readThumbnail(new Response(body, { headers: declared ? { 'Content-Length': String(bytes.length) } : {} }))).toBeNull();
  });
});

describe('browser download link', () => {
  it.each([
    [{ url: 'http://p/server/files/gcodes/a.gcode', authToken: null, apiKey: null }, 'http://p/server/files/gcodes/a.gcode'],
    [{ url: 'http://p/f', authToken: 't o&k', apiKey: null }, 'http://p/f?access_token=t%20o%26k'],
    [{ url: 'http://p/f?x=1', authToken: 'tok', apiKey: null }, 'http://p/f?x=1&access_token=tok'],
  ])('%j', (target, url) => expect(browserDownloadUrl(target)).toBe(url));
});
