import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const hub = { get: vi.fn(), del: vi.fn(), patch: vi.fn() };
vi.mock('../../services/hub/apiClient', () => ({
  hubGet: (...args: unknown[]) => hub.get(...args),
  hubDelete: (...args: unknown[]) => hub.del(...args),
  hubPatch: (...args: unknown[]) => hub.patch(...args),
}));
const ipc = { invoke: vi.fn(), progress: null as null | ((event: { payload: unknown }) => void) };
vi.mock('../../framework', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: (...args: unknown[]) => ipc.invoke(...args),
  listen: async (_event: string, handler: (event: { payload: unknown }) => void) => {
    ipc.progress = handler;
    return () => (ipc.progress = null);
  },
  openFileDialog: async () => '/home/u/part.gcode',
}));

import { i18n, initI18n } from '../../services/i18n';
import { gcodeTexts } from '../texts';
import { describeLibraryFile, fetchLibrary } from '../../services/gcode/client';
import { LibraryUploadControl } from './LibraryUploadControl';
import { useGcodeLibrary } from './useGcodeLibrary';
import { progressDisplay, uploadFailureText } from './uploadControl';

initI18n([gcodeTexts]);
await i18n.changeLanguage('en');

const sha = (c: string) => c.repeat(64);
const file = (c: string) => ({ sha256: sha(c), filename: `${c}.gcode`, plain_size: 10 });

beforeEach(() => {
  vi.clearAllMocks();
  ipc.progress = null;
});

describe('library client', () => {
  it('reads the list tolerantly and maps 404/503 to unavailable', async () => {
    hub.get.mockResolvedValueOnce({ files: [file('a'), { sha256: 'short' }, null], used_bytes: 'x' });
    expect(await fetchLibrary('tok')).toMatchObject({ files: [{ sha256: sha('a'), printer_model_key: null, in_use: false }], usedBytes: 0 });
    hub.get.mockResolvedValueOnce({ files: 'nope' });
    expect(await fetchLibrary('tok')).toEqual({ files: [], usedBytes: 0 });
    hub.get.mockRejectedValueOnce(new Error('HTTP 503: Service Unavailable'));
    expect(await fetchLibrary('tok')).toEqual({ unavailable: true });
    hub.get.mockRejectedValueOnce(new Error('HTTP 403: Forbidden'));
    await expect(fetchLibrary('tok')).rejects.toThrow('HTTP 403');
  });

  it('sends no null parameters when describing a file', async () => {
    hub.patch.mockResolvedValueOnce({});
    await describeLibraryFile('tok', sha('a'), { nozzle_mm: null, printer_model_key: 'K1', est_grams: undefined, layer_count: 0 });
    expect(hub.patch).toHaveBeenCalledWith(`/api/v1/gcode/${sha('a')}/metadata`, { printer_model_key: 'K1', layer_count: 0 }, 'tok');
  });
});

describe('useGcodeLibrary', () => {
  it('keeps a shown list when a reload answers 503, and reports 403 as forbidden', async () => {
    hub.get.mockResolvedValueOnce({ files: [file('a')], used_bytes: 5 });
    const { result } = renderHook(() => useGcodeLibrary('tok'));
    await waitFor(() => expect(result.current.view.kind).toBe('ready'));
    hub.get.mockRejectedValueOnce(new Error('HTTP 503: Service Unavailable'));
    await act(() => result.current.reload());
    expect(result.current.view).toMatchObject({ kind: 'ready', usedBytes: 5 });
    hub.get.mockRejectedValueOnce(new Error('HTTP 403: Forbidden'));
    await act(() => result.current.reload());
    expect(result.current.view).toEqual({ kind: 'forbidden' });
  });

  it('removes at once, and brings a file an order still needs back', async () => {
    hub.get.mockResolvedValue({ files: [file('a'), file('b')], used_bytes: 0 });
    const { result } = renderHook(() => useGcodeLibrary('tok'));
    await waitFor(() => expect(result.current.view.kind).toBe('ready'));
    let release!: (error: Error) => void;
    hub.del.mockReturnValueOnce(new Promise((_, reject) => (release = reject)));
    let answer: Promise<string> = Promise.resolve('');
    act(() => {
      answer = result.current.remove(sha('a'));
    });
    expect(result.current.view.kind === 'ready' && result.current.view.files.map((f) => f.filename)).toEqual(['b.gcode']);
    await act(async () => {
      release(new Error('HTTP 409: {"error":"in use"}'));
      expect(await answer).toBe('in_use');
    });
    expect(result.current.view.kind === 'ready' && result.current.view.files).toHaveLength(2);
    hub.del.mockRejectedValueOnce(new Error('HTTP 500: boom'));
    await act(async () => expect(await result.current.remove(sha('b'))).toBe('failed'));
    hub.del.mockResolvedValueOnce({});
    await act(async () => expect(await result.current.remove(sha('b'))).toBe('ok'));
  });

  it('settles as unavailable without a token, asking the hub nothing', async () => {
    const { result, rerender } = renderHook(({ token }) => useGcodeLibrary(token), { initialProps: { token: null as string | null } });
    await waitFor(() => expect(result.current.view.kind).toBe('unavailable'));
    await act(() => result.current.reload());
    expect(result.current.view.kind).toBe('unavailable');
    expect(hub.get).not.toHaveBeenCalled();
    hub.get.mockResolvedValueOnce({ files: [file('a')] });
    rerender({ token: 'tok' });
    await waitFor(() => expect(result.current.view.kind).toBe('ready'));
  });

  it('drops an answer that arrives after the token changed', async () => {
    let first!: (value: unknown) => void;
    hub.get.mockReturnValueOnce(new Promise((resolve) => (first = resolve))).mockResolvedValueOnce({ files: [file('b')] });
    const { result, rerender } = renderHook(({ token }) => useGcodeLibrary(token), { initialProps: { token: 'one' } });
    rerender({ token: 'two' });
    await waitFor(() => expect(result.current.view.kind).toBe('ready'));
    await act(async () => first({ files: [file('a')] }));
    expect(result.current.view.kind === 'ready' && result.current.view.files[0].filename).toBe('b.gcode');
  });
});

describe('upload control', () => {
  const t = (key: string) => key;

  it.each([
    [
      { sha256: '', stage: 'hashing', done: 5, total: 0 },
      { percent: null, cancellable: false },
    ],
    [
      { sha256: sha('a'), stage: 'uploading', done: 50, total: 200 },
      { percent: 25, cancellable: true },
    ],
    [
      { sha256: sha('a'), stage: 'finalizing', done: 300, total: 200 },
      { percent: 100, cancellable: true },
    ],
  ] as const)('shows %j', (progress, shown) => expect(progressDisplay(progress)).toMatchObject(shown));

  it.each([
    ['HTTP 404: Not Found', 'printFiles.library.unavailable'],
    ['HTTP 413: {"detail":"File too big"}', 'File too big'],
    ['HTTP 400: ', 'printFiles.library.notUploaded'],
    ['Upload cancelled', 'Upload cancelled'],
  ])('explains %s', (message, text) => expect(uploadFailureText(new Error(message), t)).toBe(text));

  it('shows the stage, the share and Cancel from the first uploading event, and cancels with the hash', async () => {
    let finish!: (outcome: unknown) => void;
    ipc.invoke.mockImplementation((command: string) => (command === 'upload_gcode_asset' ? new Promise((resolve) => (finish = resolve)) : Promise.resolve(null)));
    const onUploaded = vi.fn();
    render(<LibraryUploadControl token="tok" onUploaded={onUploaded} />);
    await waitFor(() => expect(ipc.progress).not.toBeNull());
    ipc.progress!({ payload: { sha256: sha('f'), stage: 'uploading', done: 1, total: 2 } });
    await userEvent.click(screen.getByRole('button', { name: 'Upload G-code' }));
    await waitFor(() => expect(ipc.invoke).toHaveBeenCalledWith('upload_gcode_asset', { path: '/home/u/part.gcode', apiBase: 'https://hub.kelvora.tech', authToken: 'tok' }));
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    act(() => ipc.progress!({ payload: { sha256: sha('f'), stage: 'uploading', done: 1, total: 4 } }));
    expect(screen.getByText('25%')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(ipc.invoke).toHaveBeenCalledWith('cancel_gcode_upload', { sha256: sha('f') });
    await act(async () => finish({ sha256: sha('f'), plain_size: 1, cipher_size: 2, existed: false }));
    expect(onUploaded).toHaveBeenCalledWith({ sha256: sha('f'), plain_size: 1, cipher_size: 2, existed: false });
    expect(screen.queryByText('25%')).toBeNull();
  });
});
