import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MaterialHint } from '../services/recordings/material';
import { labelsApi } from '../services/recordings/labelStore';
import type { Source } from '../services/recordings/review';
import { draftKey } from './drafts';
import { useAnnotation } from './useAnnotation';

vi.mock('../services/session/AuthProvider', async (original) => ({
  ...(await original<typeof import('../services/session/AuthProvider')>()),
  useAuth: () => ({ authToken: null }),
}));
vi.mock('../services/printers', async (original) => ({
  ...(await original<typeof import('../services/printers')>()),
  usePrinterContext: () => ({ printers: [] }),
}));

const source: Source = { kind: 'moonraker', printerId: 'p-1', recordingId: 'r-1', version: 'v1', title: 'cube', sha256: null };

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('the context filled by itself', () => {
  it('over a dirty panel changes the draft but keeps the status and the consent', async () => {
    vi.spyOn(labelsApi, 'load').mockResolvedValue(null);
    vi.spyOn(labelsApi, 'profileLoad').mockResolvedValue(null);
    vi.spyOn(labelsApi, 'profileSave').mockResolvedValue({ printerModel: '', camera: '', cameraPosition: null, revision: 1 });
    const { result, rerender } = renderHook(({ material }: { material: MaterialHint | null }) => useAnnotation(source, material, 60), {
      initialProps: { material: null as MaterialHint | null },
    });
    await waitFor(() => expect(result.current.state.loaded).toBe(true));

    act(() => result.current.edit((review) => ({ ...review, note: 'stringing on the left' })));
    await act(() => result.current.saveProfile());
    act(() => result.current.setConsent(true));
    expect(result.current.state).toMatchObject({ dirty: true, status: 'miravell.profileSaved', consent: true });

    rerender({ material: { value: 'PETG', source: 'metadata' } });

    expect(result.current.state).toMatchObject({ dirty: true, status: 'miravell.profileSaved', consent: true });
    expect(result.current.state.review).toMatchObject({ material: 'PETG', note: 'stringing on the left' });
    const draft = JSON.parse(localStorage.getItem(draftKey('[]', source))!);
    expect(draft.review).toMatchObject({ material: 'PETG', note: 'stringing on the left' });
  });
});
