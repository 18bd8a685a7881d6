import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../framework/logger', () => ({ logger: { warn: vi.fn(), info: vi.fn(), debug: vi.fn() } }));
const saved = vi.hoisted(() => ({ refuse: new Set<string>(), calls: [] as string[] }));
vi.mock('./credentials/store', () => ({
  savePrinterCredentials: async (key: string) => {
    saved.calls.push(key);
    return saved.refuse.has(key) ? { saved: false, refusal: null } : { saved: true };
  },
}));
vi.mock('../hub/backendApi', () => ({
  backendApi: { getPairedToken: async () => null, deletePairedToken: async () => null, savePairedToken: async () => null },
}));

import { LOCAL_PRINTERS_KEY, readLocalPrinters } from './localPrinters';
import type { LocalPrinter } from './printerRecord';
import { useLocalPrinters } from './useLocalPrinters';

const record = (id: string, extra: Partial<LocalPrinter> = {}): LocalPrinter => ({
  source: 'local',
  id,
  name: id,
  host: `10.9.9.${id.length}`,
  port: null,
  addedAt: 'x',
  ...extra,
});

afterEach(() => {
  localStorage.clear();
  saved.refuse.clear();
  saved.calls = [];
  vi.unstubAllGlobals();
});

describe('useLocalPrinters', () => {
  it('moves old API keys out, keeping the ones whose save failed', async () => {
    vi.stubGlobal('fetch', async () => Promise.reject(new TypeError('no companion')));
    localStorage.setItem(LOCAL_PRINTERS_KEY, JSON.stringify([record('local:a', { apiKey: 'k1' }), record('local:bb', { apiKey: 'k2' })]));
    saved.refuse.add('local:bb');
    renderHook(() => useLocalPrinters(null));
    await waitFor(() => expect(readLocalPrinters()[0]!.apiKey).toBeUndefined());
    expect(readLocalPrinters()[1]!.apiKey).toBe('k2');
    expect(saved.calls).toEqual(['local:a', 'local:bb']);
  });

  it('links only for the account that signs in, and hides the link from others', async () => {
    vi.stubGlobal('fetch', async () => Promise.reject(new TypeError('no companion')));
    localStorage.setItem(LOCAL_PRINTERS_KEY, JSON.stringify([record('local:a')]));
    const { result, rerender } = renderHook(({ sub }) => useLocalPrinters(sub), { initialProps: { sub: 'ann' as string | null } });
    act(() => result.current.setHubLink('local:a', 42, 'tunnel'));
    expect(result.current.localPrinters[0]).toMatchObject({ hubDeviceId: 42, channel: 'tunnel', hubAccountSub: 'ann' });
    rerender({ sub: 'sam' });
    expect(result.current.localPrinters[0]!.hubDeviceId).toBeUndefined();
    act(() => result.current.setHubLink('local:a', undefined));
    expect(readLocalPrinters()[0]!.hubDeviceId).toBe(42);
    rerender({ sub: null });
    act(() => result.current.setHubLink('local:a', 7));
    expect(readLocalPrinters()[0]!.hubDeviceId).toBe(42);
    rerender({ sub: 'ann' });
    expect(result.current.localPrinters[0]!.hubDeviceId).toBe(42);
    act(() => result.current.setHubLink('local:a', undefined));
    expect(readLocalPrinters()[0]).toEqual(record('local:a'));
    act(() => result.current.setLocalPrinterName('local:a', '   '));
    act(() => result.current.setLocalPrinterName('local:a', ' Voron '));
    expect(result.current.localPrinters[0]!.name).toBe('Voron');
  });
});
