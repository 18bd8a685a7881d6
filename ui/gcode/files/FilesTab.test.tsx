import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const b64 = (value: object) => btoa(JSON.stringify(value)).replace(/=+$/, '');
const companyToken = `${b64({ alg: 'none' })}.${b64({ sub: 'u', groups: ['company:7'] })}.sig`;
const ok = <T,>(data: T) => ({ success: true as const, data });

const client = {
  url: 'http://10.0.0.5:7125',
  listFiles: vi.fn(async () => ok([{ filename: 'a.gcode', path: 'a.gcode', size: 10, modified: 1 }])),
  get: vi.fn(async () => ok({ dirs: [] })),
  getFileMetadata: vi.fn(async (_filename: string, _options?: { signal?: AbortSignal }) => ({ success: false as const, error: 'HTTP 404: no' })),
  getBlob: vi.fn(),
  uploadFile: vi.fn(async (_file: File): Promise<ReturnType<typeof ok<boolean>> | { success: false; error: string }> => ok(true)),
  startPrint: vi.fn(async () => ok('ok')),
  fetch: vi.fn(),
  nativeRequest: vi.fn(),
};
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({
  useMoonraker: () => ({ client, ws: null, status: null, isConnected: true }),
}));
vi.mock('../../services/session/AuthProvider', () => ({ useAuth: () => ({ authToken: companyToken }) }));
const hub = { get: vi.fn() };
vi.mock('../../services/hub/apiClient', () => ({ hubGet: (...args: unknown[]) => hub.get(...args), hubPost: vi.fn() }));
vi.mock('../pageContext', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  usePrinterIdentity: () => ({ hubDeviceId: 5, name: 'Voron' }),
  useIsPrinting: () => false,
}));
const drop = { pendingFiles: [] as File[], isDragging: false, claimPending: vi.fn(), clearPending: vi.fn() };
vi.mock('../../services/gcode/fileDrop', async (importOriginal) => ({ ...(await importOriginal<object>()), useOptionalFileDrop: () => drop }));

import { i18n, initI18n } from '../../services/i18n';
import { gcodeTexts } from '../texts';
import { FilesTab } from './FilesTab';

initI18n([gcodeTexts]);
await i18n.changeLanguage('en');

beforeEach(() => {
  vi.clearAllMocks();
  client.getFileMetadata.mockImplementation(async () => ({ success: false as const, error: 'HTTP 404: no' }));
  hub.get.mockResolvedValue({ devices: [{ device_id: 5, participating: true }] });
  drop.pendingFiles = [];
});

// The screen as the rows' observers see it: the test says which rows are on it.
const onScreen = new Map<Element, (visible: boolean) => void>();
vi.stubGlobal(
  'IntersectionObserver',
  class {
    constructor(private readonly tell: (entries: { isIntersecting: boolean }[]) => void) {}
    observe(element: Element) {
      onScreen.set(element, (visible) => this.tell([{ isIntersecting: visible }]));
    }
    disconnect() {}
  },
);
const show = (filename: string, visible = true) => {
  const row = screen.getAllByTestId('files-file-row').find((item) => item.dataset.filename === filename)!;
  act(() => onScreen.get(row.querySelector('div')!)!(visible));
};

describe('FilesTab', () => {
  it('reads the thumbnails of the rows on screen only, and cancels them when the rows leave or the tab closes', async () => {
    const names = Array.from({ length: 30 }, (_, i) => `part${i}.gcode`);
    client.listFiles.mockResolvedValueOnce(ok(names.map((filename, i) => ({ filename, path: filename, size: 10, modified: 100 - i }))));
    const reads = new Map<string, AbortSignal>();
    client.getFileMetadata.mockImplementation(
      (filename, options) =>
        new Promise((resolve) => {
          reads.set(filename, options!.signal!);
          options!.signal!.addEventListener('abort', () => resolve({ success: false, error: 'Request aborted' }));
        }),
    );
    const { unmount } = render(<FilesTab />);
    await screen.findByText('part29.gcode');
    expect(client.getFileMetadata, 'rows off screen were read').not.toHaveBeenCalled();
    show('part20.gcode');
    show('part21.gcode');
    await waitFor(() => expect([...reads.keys()]).toEqual(['part20.gcode', 'part21.gcode']));
    show('part20.gcode', false);
    expect(reads.get('part20.gcode')!.aborted, 'a row that left the screen kept reading').toBe(true);
    expect(reads.get('part21.gcode')!.aborted).toBe(false);
    unmount();
    expect(reads.get('part21.gcode')!.aborted, 'a read outlived the tab').toBe(true);
    expect(client.getFileMetadata).toHaveBeenCalledTimes(2);
  });

  it('takes files dropped on the window into the upload dialog', async () => {
    const files = [new File(['x'], 'one.gcode'), new File(['y'], 'two.gcode')];
    drop.pendingFiles = files;
    drop.claimPending.mockReturnValue(files);
    render(<FilesTab />);
    expect(await screen.findByText('Upload G-code Files')).toBeTruthy();
    expect(drop.claimPending).toHaveBeenCalledOnce();
    expect(screen.getByTestId('files-upload-list').textContent).toContain('two.gcode');
    // Upload & Print needs exactly one file.
    expect(screen.getByRole('button', { name: 'Upload & Print' })).toHaveProperty('disabled', true);
  });

  it('uploads nothing when the manual start guard is refused', async () => {
    drop.pendingFiles = [new File(['x'], 'one.gcode')];
    drop.claimPending.mockReturnValue(drop.pendingFiles);
    render(<FilesTab />);
    await userEvent.click(await screen.findByRole('button', { name: 'Upload & Print' }));
    expect(await screen.findByText('Voron is in production')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByText('Voron is in production')).toBeNull());
    expect(client.uploadFile).not.toHaveBeenCalled();
  });

  it('uploads into the current folder and starts the uploaded file once confirmed', async () => {
    client.listFiles.mockResolvedValue(ok([{ filename: 'x/b.gcode', path: 'x/b.gcode', size: 10, modified: 1 }]));
    render(<FilesTab />);
    fireEvent.click((await screen.findByText('x')).closest('button')!);
    await screen.findByText('b.gcode');
    await userEvent.click(screen.getByTestId('files-upload'));
    const input = screen.getByTestId('files-upload-input') as HTMLInputElement;
    await act(async () => fireEvent.change(input, { target: { files: [new File(['G1'], 'go.gcode')] } }));
    await userEvent.click(screen.getByRole('button', { name: 'Upload & Print' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Start anyway' }));
    await waitFor(() => expect(client.startPrint).toHaveBeenCalledWith('x/go.gcode'));
    expect(client.uploadFile).toHaveBeenCalledWith(expect.any(File), 'go.gcode', 'gcodes', 'x', expect.any(Function));
  });

  it('names the files the printer refused in the upload banner', async () => {
    client.uploadFile.mockImplementation(async (file) => (file.name === 'two.gcode' ? { success: false, error: 'HTTP 507' } : ok(true)));
    render(<FilesTab />);
    await userEvent.click(await screen.findByTestId('files-upload'));
    const input = screen.getByTestId('files-upload-input') as HTMLInputElement;
    await act(async () => fireEvent.change(input, { target: { files: [new File(['G1'], 'one.gcode'), new File(['G1'], 'two.gcode')] } }));
    await userEvent.click(screen.getByRole('button', { name: 'Upload (2)' }));
    expect(await screen.findByText('Upload failed: two.gcode')).toBeTruthy();
    expect(client.uploadFile).toHaveBeenCalledTimes(2);
  });
});
