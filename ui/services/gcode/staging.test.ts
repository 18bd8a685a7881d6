import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { command: string; args: unknown; headers?: Record<string, string> }[] = [];
let failOn: (command: string, index: number) => unknown = () => undefined;

vi.mock('../../framework', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: vi.fn(async (command: string, args: unknown, options?: { headers?: Record<string, string> }) => {
    calls.push({ command, args, headers: options?.headers });
    const failure = failOn(command, calls.filter((c) => c.command === command).length);
    if (failure !== undefined) throw failure;
    if (command === 'stage_gcode_open') return 'ab'.repeat(16);
    if (command === 'stage_gcode_finish') return '/tmp/stage/ab.gcode';
    if (command === 'inspect_gcode_file') return { file_name: 'a.gcode', size: 3 };
    return null;
  }),
  openFileDialog: vi.fn(),
}));

import { openFileDialog } from '../../framework';
import { inspectGcodeFile, pickGcodeFile, stageDroppedFile, STAGE_SLICE_BYTES } from './staging';

const fileOf = (size: number) => new File([new Uint8Array(size).map((_, i) => i % 251)], 'part.gcode');

beforeEach(() => {
  calls.length = 0;
  failOn = () => undefined;
});

describe('stageDroppedFile', () => {
  it.each([
    [0, []],
    [STAGE_SLICE_BYTES, [STAGE_SLICE_BYTES]],
    [STAGE_SLICE_BYTES + 1, [STAGE_SLICE_BYTES, 1]],
  ])('stages %i bytes in slices %j', async (size, slices) => {
    const file = fileOf(size);
    expect(await stageDroppedFile(file)).toEqual({ id: 'ab'.repeat(16), path: '/tmp/stage/ab.gcode' });
    expect(calls.map((c) => c.command)).toEqual(['stage_gcode_open', ...slices.map(() => 'stage_gcode_chunk'), 'stage_gcode_finish']);
    expect(calls[0].args).toEqual({ fileName: 'part.gcode', size });
    const chunks = calls.filter((c) => c.command === 'stage_gcode_chunk');
    expect(chunks.map((c) => (c.args as Uint8Array).length)).toEqual(slices);
    expect(chunks.every((c) => c.headers?.['Gcode-Stage-Id'] === 'ab'.repeat(16))).toBe(true);
    if (size > 0) expect((chunks.at(-1)!.args as Uint8Array).at(-1)).toBe((size - 1) % 251);
  });

  it('discards the stage when the third chunk fails, and the chunk error still reaches the caller', async () => {
    failOn = (command, n) => (command === 'stage_gcode_chunk' && n === 3 ? 'Staged file is longer than announced' : command === 'stage_gcode_discard' ? 'gone' : undefined);
    await expect(stageDroppedFile(fileOf(STAGE_SLICE_BYTES * 3))).rejects.toThrow('Staged file is longer than announced');
    expect(calls.map((c) => c.command)).toEqual(['stage_gcode_open', 'stage_gcode_chunk', 'stage_gcode_chunk', 'stage_gcode_chunk', 'stage_gcode_discard']);
    expect(calls.at(-1)!.args).toEqual({ id: 'ab'.repeat(16) });
  });

  it('raises an open failure without discarding', async () => {
    failOn = (command) => (command === 'stage_gcode_open' ? 'File too large' : undefined);
    await expect(stageDroppedFile(fileOf(10))).rejects.toThrow('File too large');
    expect(calls.map((c) => c.command)).toEqual(['stage_gcode_open']);
  });
});

describe('inspect and pick', () => {
  it('reads the header and normalises failures', async () => {
    expect(await inspectGcodeFile('/x.gcode')).toEqual({ file_name: 'a.gcode', size: 3 });
    failOn = () => 'Not a file';
    await expect(inspectGcodeFile('/x')).rejects.toThrow('Not a file');
  });

  it('asks for one G-code file and takes the first of a list', async () => {
    const dialog = vi.mocked(openFileDialog);
    dialog.mockResolvedValueOnce(['/a.gcode', '/b.gcode']).mockResolvedValueOnce(null).mockResolvedValueOnce('/c.g');
    expect(await pickGcodeFile()).toBe('/a.gcode');
    expect(await pickGcodeFile()).toBeNull();
    expect(await pickGcodeFile()).toBe('/c.g');
    expect(dialog).toHaveBeenCalledWith({ multiple: false, directory: false, filters: [{ name: 'G-code', extensions: ['gcode', 'gco', 'g'] }] });
  });
});
