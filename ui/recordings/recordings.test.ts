import { describe, expect, it, vi } from 'vitest';
import { groupTimelapseFiles, pairRecordingsWithJobs, timelapseFileUrl, timelapseFilesOf, type TimelapseRecording } from '../services/recordings/timelapse';
import { coolingCutText, recordingsResultOf, type QuorvaneRecording } from '../services/recordings/quorvane';
import { materialFromFilename, materialFromMetadata, recordingMaterialHint } from '../services/recordings/material';
import { TaskQueue } from '../kit/taskQueue';
import { PREVIEW_PARALLEL } from '../services/recordings/previewQueue';
import { historyStats, progressUntilStop } from '../services/recordings/history';
import { stopLayerOf } from './layers';
import { fileStamp, safeFileName, stripExtension, stripGcodeExtension } from '../services/gcode/fileName';

describe('timelapse grouping', () => {
  it('pairs a video with its preview, keeps lone previews and dot files', () => {
    const files = timelapseFilesOf([
      { path: 'timelapse_part_A_20240105_1130.mp4', size: 500, modified: 30 },
      { filename: 'timelapse_part_A_20240105_1130.jpg', size: 20, modified: 31 },
      { path: 'lone.jpg', size: 7, modified: 50 },
      { path: '.hidden', modified: 10 },
      { size: 3 },
      'junk',
    ]);
    expect(files).toHaveLength(4);
    const groups = groupTimelapseFiles(files);
    expect(groups).toEqual([
      { base: 'lone', videoPath: null, posterPath: 'lone.jpg', gcodeName: null, size: 7, modified: 50 },
      {
        base: 'timelapse_part_A_20240105_1130',
        videoPath: 'timelapse_part_A_20240105_1130.mp4',
        posterPath: 'timelapse_part_A_20240105_1130.jpg',
        gcodeName: 'part_A',
        size: 500,
        modified: 30,
      },
      { base: '.hidden', videoPath: null, posterPath: '.hidden', gcodeName: null, size: 0, modified: 10 },
    ]);
  });

  it('encodes each part of a file URL', () => expect(timelapseFileUrl('a b/c#d.mp4')).toBe('/server/files/timelapse/a%20b/c%23d.mp4'));
});

describe('pairing with jobs', () => {
  const rec = (base: string, gcodeName: string | null, modified: number): TimelapseRecording => ({
    base,
    videoPath: `${base}.mp4`,
    posterPath: null,
    gcodeName,
    size: 1,
    modified,
  });
  const job = (jobId: string, filename: string, endTime: number | null, startTime = 0) => ({ jobId, filename, startTime, endTime });

  it.each([
    [
      'oldest first to the nearest later job, a third stays lone',
      [rec('r1', 'cube', 1000), rec('r2', 'cube', 2000), rec('r3', 'cube', 2500)],
      [job('j1', 'cube.gcode', 900), job('j2', 'cube.gcode', 1900)],
      { r1: 'j1', r2: 'j2' },
    ],
    ['a recording 10 s early still pairs with the only job', [rec('r', 'cube', 990)], [job('j', 'cube.gcode', 1000)], { r: 'j' }],
    ['the job extension is dropped in any case and folders ignored', [rec('r', 'Gear', 100)], [job('j', 'parts/gear.GCO', null, 50)], { r: 'j' }],
    ['names differing beyond the extension do not pair', [rec('r', 'cube', 100)], [job('j', 'cube2.gcode', 50)], {}],
    ['recordings without a G-code name stay unpaired', [rec('r', null, 100)], [job('j', 'r.gcode', 50)], {}],
  ])('%s', (_name, recordings, jobs, expected) => {
    const { jobByBase, recordingByJobId } = pairRecordingsWithJobs(recordings, jobs);
    expect(Object.fromEntries([...jobByBase].map(([base, j]) => [base, j.jobId]))).toEqual(expected);
    expect(Object.fromEntries([...recordingByJobId].map(([id, r]) => [r.base, id]))).toEqual(expected);
  });
});

describe('quorvane recordings', () => {
  it.each([
    [403, '', { kind: 'forbidden' }],
    [404, '', { kind: 'unsupported' }],
    [502, '', { kind: 'unavailable', detail: 'HTTP 502' }],
    [200, '{"items":[]}', { kind: 'unavailable', detail: '{"items":[]}' }],
    [200, '<html>' + 'x'.repeat(400), { kind: 'unavailable', detail: ('<html>' + 'x'.repeat(400)).slice(0, 300) }],
  ])('status %s', (status, body, expected) => expect(recordingsResultOf(status, body)).toEqual(expected));

  it('reads items and derives their states', () => {
    const items = [
      { id: 'a', started_ms: 1, timelapse_bytes: 0, outcome: 'error', frames: 12 },
      { id: 'b', started_ms: 2, timelapse_bytes: 0, outcome: 'error', frames: 0 },
      { id: 'c', started_ms: 3, timelapse_bytes: 9, outcome: 'complete', gcode_filename: 'c.gcode', cooling_cut: { by: 'skip', step: 2, bed_temp: 48.6, bed_target: 50 } },
      { id: 'd', started_ms: 4, outcome: 'recording', history_job_id: '0001', history_start_time: 5 },
      { id: 'e', started_ms: 5, timelapse: 'no_frames', outcome: 'weird', history_job_id: '', history_start_time: 5, cooling_cut: { by: 'skip' } },
      { id: 'f', started_ms: '6' },
      { id: '', started_ms: 7 },
    ];
    const result = recordingsResultOf(200, JSON.stringify(items));
    if (result.kind !== 'ok') throw new Error('not ok');
    const pick = (r: QuorvaneRecording) => [r.id, r.timelapse, r.outcome, r.historyJobId ?? null, r.coolingCut ?? null];
    expect(result.entries.map(pick)).toEqual([
      ['a', 'not_rendered', 'error', null, null],
      ['b', 'no_frames', 'error', null, null],
      ['c', 'ready', 'complete', null, { by: 'skip', step: 2, bedTemp: 48.6, bedTarget: 50 }],
      ['d', 'recording', 'recording', '0001', null],
      ['e', 'no_frames', 'unknown', null, null],
    ]);
  });

  const t = (key: string, args?: Record<string, unknown>) => `${key}${args ? JSON.stringify(args) : ''}`;
  it.each([
    [{ by: 'skip', step: 2, bedTemp: 48.6, bedTarget: 50 }, 'pp.coolingCut.skip · pp.coolingCut.step{"step":2} · pp.coolingCut.bed{"temp":49,"target":50}'],
    [{ by: 'cancel', bedTemp: 40.2 }, 'pp.coolingCut.cancel · pp.coolingCut.bedTemp{"temp":40}'],
    [{ by: 'cancel', bedTarget: 55 }, 'pp.coolingCut.cancel · pp.coolingCut.bedTarget{"target":55}'],
  ] as const)('cooling cut %j', (cut, text) => expect(coolingCutText(cut, t)).toBe(text));
});

describe('material hints', () => {
  it.each([
    ['PLA;PLA;PETG', 'PLA + PETG'],
    [' ; ', null],
    ['x'.repeat(257), null],
    ['A\u0001B', null],
    [7, null],
  ])('metadata %j', (value, expected) => expect(materialFromMetadata(value)?.value ?? null).toBe(expected));

  it.each([
    ['gear_PETG-CF12_0.2mm.gcode', 'PETG-CF12'],
    ['C:\\prints\\box_pla.BGCODE', 'PLA'],
    ['gear_PLA_PETG.gcode', null],
    ['gear_pla_PLA.mkv', 'PLA'],
    ['plain.gcode', null],
  ])('file name %s', (name, expected) => expect(materialFromFilename(name)?.value ?? null).toBe(expected));

  it('checks the history job before trusting its metadata', async () => {
    const recording = { gcodeFilename: 'box_PLA.gcode', historyJobId: '0007', historyStartTime: 100 };
    const answer = (job: Record<string, unknown>) => async () => ({
      job: { job_id: '0007', start_time: 100.0005, filename: 'box_PLA.gcode', metadata: { filament_type: 'PETG' }, ...job },
    });
    expect(await recordingMaterialHint(recording, answer({}))).toEqual({ value: 'PETG', source: 'metadata' });
    expect(await recordingMaterialHint(recording, answer({ start_time: 101 }))).toEqual({ value: 'PLA', source: 'filename' });
    expect(await recordingMaterialHint(recording, answer({ metadata: {} }))).toEqual({ value: 'PLA', source: 'filename' });
    expect(await recordingMaterialHint(recording, () => Promise.reject(new Error('down')))).toEqual({ value: 'PLA', source: 'filename' });
    const getJob = vi.fn();
    expect(await recordingMaterialHint({ gcodeFilename: 'x.gcode' }, getJob)).toBeNull();
    expect(getJob).not.toHaveBeenCalled();
  });
});

describe('preview queue', () => {
  it('never runs more than three and starts urgent requests first; aborted waiters leave', async () => {
    const queue = new TaskQueue(PREVIEW_PARALLEL);
    let running = 0;
    let peak = 0;
    const order: string[] = [];
    const gates = new Map<string, () => void>();
    const task = (name: string) => () =>
      new Promise<string>((resolve) => {
        running += 1;
        peak = Math.max(peak, running);
        order.push(name);
        gates.set(name, () => {
          running -= 1;
          resolve(name);
        });
      });
    const done = ['a', 'b', 'c', 'd'].map((name) => queue.run(task(name)));
    const aborter = new AbortController();
    const aborted = queue.run(task('gone'), { signal: aborter.signal });
    const urgent = queue.run(task('urgent'), { urgent: true });
    aborter.abort();
    await expect(aborted).rejects.toBeDefined();
    expect(order).toEqual(['a', 'b', 'c']);
    gates.get('a')!();
    await done[0];
    await Promise.resolve();
    expect(order).toEqual(['a', 'b', 'c', 'urgent']);
    for (const name of ['b', 'c', 'urgent']) gates.get(name)!();
    await urgent;
    await new Promise((resolve) => setTimeout(resolve, 0));
    gates.get('d')!();
    await Promise.all(done);
    expect(order).toEqual(['a', 'b', 'c', 'urgent', 'd']);
    expect(peak).toBe(3);
  });
});

describe('history', () => {
  const job = (status: string, printDuration = 0, estimatedTime: number | null = null) => ({
    jobId: status,
    filename: `${status}.gcode`,
    status,
    printDuration,
    filamentUsed: 10,
    metadata: { estimatedTime },
  });

  it('counts statuses and the success rate over finished jobs', () => {
    expect(historyStats(['completed', 'cancelled', 'error', 'in_progress'].map((status) => job(status, 60)))).toEqual({
      totalJobs: 4,
      completed: 1,
      cancelled: 1,
      errors: 1,
      totalPrintTimeSec: 240,
      totalFilamentMm: 40,
      successRate: 1 / 3,
    });
    expect(historyStats([job('in_progress')]).successRate).toBe(0);
  });

  it.each([
    [job('cancelled', 1800, 3600), 200, 0.5, 100],
    [job('cancelled', 9000, 3600), 200, 1, 200],
    [job('error', 1, 3600), 200, 1 / 3600, 1],
    [job('completed', 1800, 3600), 200, null, null],
    [job('cancelled', 1800, null), 200, null, null],
  ])('stop layer of %j', (j, highest, progress, layer) => {
    expect(progressUntilStop(j)).toBe(progress);
    expect(stopLayerOf(progressUntilStop(j), j.status === 'completed', highest)).toBe(layer);
  });
});

describe('print file helpers', () => {
  it.each([
    ['a/b:c*?.mp4', 'fallback', 'b_c_.mp4'],
    ['..', 'fallback', 'fallback'],
    ['  ', 'fallback', 'fallback'],
    ['x'.repeat(200) + '.mp4', 'f', 'x'.repeat(116) + '.mp4'],
  ])('safe name of %s', (name, fallback, expected) => expect(safeFileName(name, fallback)).toBe(expected));

  it('strips extensions', () => {
    expect([stripExtension('.hidden'), stripExtension('a.b.c'), stripGcodeExtension('Cube.GCODE'), stripGcodeExtension('cube.mp4'), stripGcodeExtension('.g')]).toEqual([
      '.hidden',
      'a.b',
      'Cube',
      'cube.mp4',
      '.g',
    ]);
    expect(fileStamp(new Date(2024, 0, 5, 9, 7))).toBe('2024-01-05_09-07');
  });
});
