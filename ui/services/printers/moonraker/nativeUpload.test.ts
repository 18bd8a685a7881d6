// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: { command: string; args: unknown; headers?: Record<string, string> }[] = [];
let failChunk = 0;

vi.mock('../../../framework', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: vi.fn(async (command: string, args: unknown, options?: { headers?: Record<string, string> }) => {
    calls.push({ command, args, headers: options?.headers });
    if (command === 'printer_upload_chunk' && calls.filter((c) => c.command === command).length === failChunk)
      throw 'Upload failed: the printer answered before the whole file arrived';
    return null;
  }),
}));

import { UPLOAD_CHUNK_BYTES, uploadThroughNativeTransport } from './nativeUpload';

const MiB = 1024 * 1024;
const upload = () => ({
  url: 'http://10.0.0.5:7125/server/files/upload',
  file: new Blob([new Uint8Array(10 * MiB)]),
  fileName: 'a.gcode',
  fields: [
    ['root', 'gcodes'],
    ['path', 'x'],
  ] as [string, string][],
});

beforeEach(() => {
  calls.length = 0;
  failChunk = 0;
});

describe('uploadThroughNativeTransport', () => {
  it('opens, sends 10 MiB as 4, 4 and 2 MiB slices with the upload id, then finishes', async () => {
    await uploadThroughNativeTransport(upload());
    expect(calls.map((c) => c.command)).toEqual(['printer_upload_open', 'printer_upload_chunk', 'printer_upload_chunk', 'printer_upload_chunk', 'printer_upload_finish']);
    const opened = (calls[0].args as { upload: { id: string; fields: unknown; size: number } }).upload;
    expect(opened).toMatchObject({
      fields: [
        ['root', 'gcodes'],
        ['path', 'x'],
      ],
      size: 10 * MiB,
    });
    const chunks = calls.filter((c) => c.command === 'printer_upload_chunk');
    expect(chunks.map((c) => (c.args as Uint8Array).length)).toEqual([UPLOAD_CHUNK_BYTES, UPLOAD_CHUNK_BYTES, 2 * MiB]);
    expect(chunks.every((c) => c.headers?.['Printer-Upload-Id'] === opened.id)).toBe(true);
  });

  it('cancels once when a chunk fails and raises the failure', async () => {
    failChunk = 2;
    await expect(uploadThroughNativeTransport(upload())).rejects.toBe('Upload failed: the printer answered before the whole file arrived');
    expect(calls.map((c) => c.command)).toEqual(['printer_upload_open', 'printer_upload_chunk', 'printer_upload_chunk', 'printer_upload_cancel']);
  });
});
