import { act, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { pngFile } from '../../../e2e/harness/pictures';
import { TaskQueue } from '../../kit/taskQueue';
import type { MoonrakerClient } from '../../services/printers/moonraker/client';
import { FileThumbnail } from './Thumbnail';

// Every row is on screen.
vi.stubGlobal(
  'IntersectionObserver',
  class {
    constructor(private readonly tell: (entries: { isIntersecting: boolean }[]) => void) {}
    observe() {
      this.tell([{ isIntersecting: true }]);
    }
    disconnect() {}
  },
);

const created: Blob[] = [];
URL.createObjectURL = (blob: Blob) => `blob:${created.push(blob)}`;
URL.revokeObjectURL = () => undefined;

afterEach(() => {
  created.length = 0;
  vi.restoreAllMocks();
});

/** A printer whose files all have one thumbnail, claimed 300 × 300 in the metadata, answered with `bytes`. */
function printer(bytes: Uint8Array): MoonrakerClient {
  const getBlob = async (_path: string, _options: unknown, read: (response: Response) => Promise<Blob | null>) => ({
    success: true as const,
    data: await read(new Response(new Uint8Array(bytes), { headers: { 'Content-Type': 'image/png' } })),
  });
  const getFileMetadata = async () => ({
    success: true as const,
    data: { thumbnails: [{ width: 300, height: 300, size: bytes.length, relativePath: '.thumbs/part-300x300.png' }] },
  });
  return { url: 'http://10.0.0.5:7125', getBlob, getFileMetadata } as unknown as MoonrakerClient;
}

describe('a file row thumbnail', () => {
  it('shows a thumbnail whose header is the size of a thumbnail', async () => {
    const client = printer(pngFile(300, 300, 0, Buffer.alloc(301 * 300)));
    const { container } = render(<FileThumbnail client={client} reads={new TaskQueue(4)} filename="normal.gcode" modified={1} size={72} />);
    await waitFor(() => expect(container.querySelector('img')?.getAttribute('src')).toBe('blob:1'));
  });

  it('keeps the file icon, and keeps no picture, for a PNG of a few bytes whose header says 20000 × 20000', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const client = printer(pngFile(20000, 20000, 0, Buffer.alloc(1)));
    const { container } = render(<FileThumbnail client={client} reads={new TaskQueue(4)} filename="bomb.gcode" modified={1} size={72} />);
    await waitFor(() => expect(warn).toHaveBeenCalledWith(expect.stringContaining('[thumbnails] refused a thumbnail: 20000×20000 pixels')));
    await act(async () => undefined);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('svg')).not.toBeNull();
    expect(created).toEqual([]);
  });
});
