// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import table from '../../libs/miravell-labels/tests/identity_keys.json';
import { offersVpnConnect, readArchive } from './archive';
import { labelsApi, labelFor } from '../services/recordings/labelStore';
import { conflictKey, draftKey, ownerOfToken, reconcileDraft } from './drafts';
import { panelKeyAction, type FocusTarget } from './keys';
import { localVideoRefusal } from './localFile';
import { canSaveReview, emptyReview, identityKey, type Review, type Source } from '../services/recordings/review';
import { sha256OfFile } from '../services/gcode/sha256';
import { assignLanes, cameraFromKey, cameraFromPointer, clockText, createFromRange, majorStep, markersAt, movedBound, pickOnFrame, pictureRect, rulerTicks } from './timeline';

describe('identity keys', () => {
  it.each(table.map((row) => [row.source.kind, row] as const))('%s matches the store table', async (_kind, row) => {
    expect(identityKey(row.source as Source)).toBe(row.identity);
    expect(await sha256OfFile(new Blob([row.identity]))).toBe(row.key);
  });

  it('hashes a file like the platform, across slice borders', async () => {
    const bytes = new Uint8Array(8 * 1024 * 1024 + 200_003).map((_, i) => (i * 31) & 255);
    const expected = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
    expect(await sha256OfFile(new Blob([bytes]))).toBe(expected);
    expect(await sha256OfFile(new Blob([]))).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
  });
});

describe('saving conditions', () => {
  const review = (over: Partial<Review>): Review => ({ ...emptyReview(), verdict: 'defect', defects: [{ start: 1, end: 2, kind: 'blob' }], ...over });
  it.each([
    ['a defect from 12.0 to 11.9', review({ defects: [{ start: 12, end: 11.9, kind: 'blob' }] }), 20, false],
    ['an end 0.0005 s past the duration', review({ defects: [{ start: 12, end: 20.0005, kind: 'blob' }] }), 20, true],
    ['an end 0.002 s past the duration', review({ defects: [{ start: 12, end: 20.002, kind: 'blob' }] }), 20, false],
    ['a defect without a kind', review({ defects: [{ start: 1, end: 2, kind: '' }] }), 20, false],
    ['defect verdict without defects', review({ defects: [] }), 20, false],
    ['clean with a defect', review({ verdict: 'clean' }), 20, false],
    ['clean', review({ verdict: 'clean', defects: [] }), 20, true],
    ['no verdict', review({ verdict: '', defects: [] }), 20, false],
    ['zero duration', review({}), 0, false],
    ['a point just inside the tolerance', review({ defects: [{ start: 1, end: 2, kind: 'blob', point: { time: 2.001, x: 0, y: 1 } }] }), 20, true],
    ['a point off the frame', review({ defects: [{ start: 1, end: 2, kind: 'blob', point: { time: 1.5, x: 1.2, y: 0 } }] }), 20, false],
    ['a camera at 101 %', review({ cameraPosition: { xPercent: 101, yPercent: 0 } }), 20, false],
  ])('%s', (_name, r, duration, ok) => expect(canSaveReview(r, duration)).toBe(ok));
});

describe('drafts', () => {
  const source: Source = { kind: 'moonraker', printerId: 'p', recordingId: 'r', version: '1:2', title: 't', sha256: null };
  const token = `x.${btoa(JSON.stringify({ iss: 'https://id', sub: 'u-1' })).replace(/=+$/, '')}.sig`;
  const key = draftKey(ownerOfToken(token)!, source);
  const draft = (revision: number, review: unknown = { ...emptyReview(), verdict: 'clean' }) => JSON.stringify({ revision, review });

  it('keys by owner and identity', () => expect(key).toBe('miravell-label-draft:["https://id","u-1"]:["moonraker","p","r","1:2"]'));

  it.each([
    ['same revision is restored', draft(3), 3, 'restored'],
    ['an older revision moves aside', draft(2), 3, 'conflict'],
    ['a malformed review moves aside', draft(3, { verdict: 1 }), 3, 'conflict'],
    ['a broken value moves aside', '{oops', 3, 'conflict'],
  ])('%s', (_name, stored, revision, outcome) => {
    localStorage.clear();
    localStorage.setItem(key, stored);
    expect(reconcileDraft(localStorage, key, revision, 1234).kind).toBe(outcome);
    if (outcome === 'conflict') {
      expect(localStorage.getItem(key)).toBeNull();
      expect(localStorage.getItem(conflictKey(key, 1234))).toBe(stored);
    }
  });

  it('reports unreadable storage and no draft', () => {
    localStorage.clear();
    expect(reconcileDraft(localStorage, key, 0, 1).kind).toBe('none');
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(reconcileDraft(broken, key, 0, 1).kind).toBe('failed');
    expect(ownerOfToken('not-a-jwt')).toBeNull();
  });
});

describe('keyboard', () => {
  const press = (key: string, more: Partial<{ ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; repeat: boolean }> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    repeat: false,
    ...more,
  });
  it.each<[string, ReturnType<typeof press>, FocusTarget, number, unknown]>([
    ['Ctrl+Enter in the note saves', press('Enter', { ctrlKey: true }), 'text', 10, { kind: 'save' }],
    ['⌘+Enter on the map saves', press('Enter', { metaKey: true }), 'cameraMap', 10, { kind: 'save' }],
    ['2 while typing types', press('2'), 'text', 10, null],
    ['2 chooses defect', press('2'), 'none', 10, { kind: 'verdict', verdict: 'defect' }],
    ['arrows on the map are the map', press('ArrowLeft'), 'cameraMap', 10, null],
    ['Delete removes the selection', press('Delete'), 'none', 10, { kind: 'removeSelected' }],
    ['Space plays', press(' '), 'none', 10, { kind: 'togglePlay' }],
    ['Space repeat is ignored', press(' ', { repeat: true }), 'none', 10, null],
    ['Space on a check box ticks it', press(' '), 'checkbox', 10, null],
    ['3 on a check box chooses nothing', press('3'), 'checkbox', 10, null],
    ['Delete on a check box removes nothing', press('Delete'), 'checkbox', 10, null],
    ['Backspace on a check box removes nothing', press('Backspace'), 'checkbox', 10, null],
    ['arrows on a check box still step', press('ArrowRight'), 'checkbox', 10, { kind: 'step', seconds: 1 / 30 }],
    ['Shift+Right steps a second', press('ArrowRight', { shiftKey: true }), 'none', 10, { kind: 'step', seconds: 1 }],
    ['Left steps a frame back', press('ArrowLeft'), 'none', 10, { kind: 'step', seconds: -1 / 30 }],
    ['no steps without a duration', press('ArrowLeft'), 'none', 0, null],
  ])('%s', (_name, event, focus, duration, action) => expect(panelKeyAction(event, focus, duration)).toEqual(action));
});

describe('timeline', () => {
  it('stacks intervals on lanes', () =>
    expect(
      assignLanes([
        { start: 0, end: 10 },
        { start: 5, end: 15 },
        { start: 12, end: 20 },
      ]),
    ).toEqual({ lanes: [0, 1, 0], count: 2 }));

  it('picks the ruler step for 90 s on 600 px', () => {
    expect(majorStep(90, 600)).toBe(15);
    const ticks = rulerTicks(90, 600);
    expect(ticks[1]!.time).toBe(3);
    expect(ticks.filter((t) => t.major).map((t) => t.label)).toEqual(['0:00', '0:15', '0:30', '0:45', '1:00', '1:15', '1:30']);
    expect(majorStep(100_000, 100)).toBe(100_000);
  });

  it('clamps moved ends', () => {
    const defect = { start: 5, end: 10, kind: 'blob' };
    expect(movedBound(defect, 'start', 12, 20).start).toBe(9.998);
    expect(movedBound(defect, 'start', -1, 20).start).toBe(0);
    expect(movedBound(defect, 'end', 30, 20).end).toBe(20);
    expect(movedBound({ ...defect, point: { time: 8, x: 0, y: 0 } }, 'end', 6, 20).end).toBe(8);
    expect(movedBound({ ...defect, point: { time: 8, x: 0, y: 0 } }, 'start', 9, 20).start).toBe(8);
  });

  it.each([
    [5.3, '0:05.30'],
    [3723.5, '1:02:03.50'],
    [-4, '0:00.00'],
    [Number.NaN, '0:00.00'],
  ])('clock of %s', (time, text) => expect(clockText(time)).toBe(text));

  it('creates from ranges and picks on the frame', () => {
    const review: Review = { ...emptyReview(), verdict: 'defect', defects: [{ start: 10, end: 20, kind: 'blob', point: { time: 15, x: 0.5, y: 0.5 } }] };
    const created = pickOnFrame(review, 0, 12.3456, 0.123456, 2, 60)!;
    expect(created.selected).toBe(1);
    expect(created.review.defects[1]).toEqual({ start: 12.346, end: 60, kind: '', point: { time: 12.346, x: 0.1235, y: 1 } });
    const moved = pickOnFrame(review, null, 15.03, 0.2, 0.3, 60)!;
    expect(moved.review.defects).toHaveLength(1);
    expect(moved.review.defects[0]!.point).toEqual({ time: 15.03, x: 0.2, y: 0.3 });
    const full: Review = { ...review, defects: Array.from({ length: 200 }, () => ({ start: 0, end: 1, kind: 'blob' })) };
    expect(pickOnFrame(full, null, 50, 0, 0, 60)).toBeNull();
    expect(createFromRange(full, 1, 2, 60)).toBeNull();
    expect(createFromRange(emptyReview(), 8.0004, 3, 60)!.review).toMatchObject({ verdict: 'defect', defects: [{ start: 3, end: 8, kind: '' }] });
    expect(markersAt(review.defects, 15.04)).toEqual([{ index: 0, point: review.defects[0]!.point, near: true }]);
    expect(markersAt(review.defects, 19)[0]!.near).toBe(false);
    expect(markersAt(review.defects, 21)).toEqual([]);
  });

  it('maps the letterboxed picture and the camera map', () => {
    expect(pictureRect(1000, 500, 1920, 1080)).toEqual({ left: (1000 - 888.8888888888889) / 2, top: 0, width: 888.8888888888889, height: 500 });
    const rect = { left: 100, top: 50, width: 264, height: 264 };
    expect(cameraFromPointer(232, 182, rect)).toEqual({ xPercent: 50, yPercent: 50 });
    expect(cameraFromPointer(100, 50, rect)).toEqual({ xPercent: 0, yPercent: 100 });
    expect(cameraFromKey({ xPercent: 95, yPercent: 5 }, 'ArrowRight', true)).toEqual({ xPercent: 100, yPercent: 5 });
    expect(cameraFromKey(undefined, 'Enter', false)).toEqual({ xPercent: 50, yPercent: 50 });
    expect(cameraFromKey(undefined, 'a', false)).toBeNull();
  });
});

describe('archive and local files', () => {
  const answer = (status: number, body: unknown) => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
  const route = (routes: Record<string, Response | Error>) =>
    vi.fn(async (path: string) => {
      const found = routes[path];
      if (found instanceof Error) throw found;
      return found ?? answer(404, '');
    });

  it.each([
    ['401 on the recordings route', { '/quorvane/recordings': answer(401, '') }, 'unauthorized'],
    ['403 on the recordings route', { '/quorvane/recordings': answer(403, '') }, 'forbidden'],
    ['a non-list body', { '/quorvane/recordings': answer(200, { a: 1 }) }, 'unavailable'],
    ['a network failure', { '/quorvane/recordings': new Error('down') }, 'unavailable'],
    ['404 then a timelapse 401', { '/server/files/list?root=timelapse': answer(401, '') }, 'unauthorized'],
    ['404 then a timelapse 403', { '/server/files/list?root=timelapse': answer(403, '') }, 'forbidden'],
    ['404 twice', {}, 'unsupported'],
    ['404 then a timelapse non-list', { '/server/files/list?root=timelapse': answer(200, { result: 5 }) }, 'unavailable'],
  ])('%s', async (_name, routes, kind) => expect((await readArchive(route(routes), 'p', 'en')).kind).toBe(kind));

  it.each([
    [true, false, { kind: 'unavailable' } as const, true],
    [true, true, { kind: 'unavailable' } as const, false],
    [false, false, { kind: 'unavailable' } as const, false],
    [true, false, { kind: 'unauthorized' } as const, false],
    [true, false, null, false],
  ])('hub printer %s, VPN connected %s, %j: connect offered %s', (hub, connected, result, offered) => expect(offersVpnConnect(hub, connected, result)).toBe(offered));

  it('falls back to timelapse files with their identities', async () => {
    const files = [
      { path: 'timelapse_box_PLA_20240105_1130.mp4', size: 10, modified: 100 },
      { path: 'lone.jpg', size: 2, modified: 50 },
    ];
    const result = await readArchive(route({ '/server/files/list?root=timelapse': answer(200, { result: files }) }), 'p', 'en');
    if (result.kind !== 'ok') throw new Error(result.kind);
    expect(result.entries.map((e) => [e.source.recordingId, e.source.version, e.path, e.state, e.material?.value ?? null, e.dateMs])).toEqual([
      ['timelapse_box_PLA_20240105_1130.mp4', '100:10', '/server/files/timelapse/timelapse_box_PLA_20240105_1130.mp4', 'ready', 'PLA', 100_000],
      ['lone', '50:2', null, 'not_rendered', null, 50_000],
    ]);
  });

  it('reads Quorvane recordings first', async () => {
    const items = [{ id: 'a/1', started_ms: 5, timelapse_bytes: 9, outcome: 'complete', gcode_filename: 'c.gcode' }];
    const result = await readArchive(route({ '/quorvane/recordings': answer(200, items) }), 'p', 'en');
    if (result.kind !== 'ok') throw new Error(result.kind);
    expect(result.entries[0]).toMatchObject({
      source: { kind: 'quorvane', printerId: 'p', recordingId: 'a/1', version: '9', title: 'c.gcode' },
      path: '/quorvane/recordings/a%2F1/timelapse.mp4',
      state: 'ready',
    });
  });

  it.each([
    [{ name: 'big.mp4', size: 300 * 1000 * 1000 }, 'miravell.fileLimit'],
    [{ name: 'clip.MKV', size: 10 }, 'miravell.fileType'],
    [{ name: 'clip.M4V', size: 256 * 1024 * 1024 }, null],
  ])('local file %j', (file, refusal) => expect(localVideoRefusal(file)).toBe(refusal));
});

describe('record commands', () => {
  it('fail with the desktop text outside the application window', async () => {
    await expect(labelsApi.list()).rejects.toThrow('miravell.desktopOnly');
  });

  it('find the verdict of a printer page recording by kind, id, version and printer', () => {
    const source: Source = { kind: 'moonraker', printerId: 'p', recordingId: 'a.mp4', version: '1:2', title: 'a.mp4', sha256: null };
    const saved = [{ source, review: { ...emptyReview(), verdict: 'defect' }, revision: 1 }];
    expect(labelFor(saved, 'p', 'moonraker', 'a.mp4', '1:2')).toBe('defect');
    expect(labelFor(saved, 'p', 'moonraker', 'a.mp4', '1:3')).toBeNull();
    expect(labelFor(saved, 'q', 'moonraker', 'a.mp4', '1:2')).toBeNull();
  });
});
