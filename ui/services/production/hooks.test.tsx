import { act, renderHook, waitFor } from '@testing-library/react';
import { expect, it, vi } from 'vitest';

// Each read is held until the test answers it.
const held: { token: string; answer: (overview: unknown) => void }[] = [];
vi.mock('./productionApi', () => ({
  getOverview: (token: string) => new Promise((resolve) => held.push({ token, answer: resolve })),
  listAttempts: vi.fn(),
}));

import { useFleetOverview } from './hooks';

it('drops an overview read under the previous account once the token changed', async () => {
  const { result, rerender } = renderHook(({ token }) => useFleetOverview(token), { initialProps: { token: 'token-a' } });
  await waitFor(() => expect(held.map((read) => read.token)).toEqual(['token-a']));

  rerender({ token: 'token-b' });
  await act(async () => held[0]!.answer({ printers: ['of a'] }));
  expect(result.current.status, 'an answer begun under the previous token was taken').toBe('loading');
  expect(result.current.overview).toBeNull();

  let reading!: Promise<void>;
  act(() => {
    reading = result.current.reload();
  });
  expect(held.at(-1)!.token).toBe('token-b');
  await act(async () => {
    held.at(-1)!.answer({ printers: ['of b'] });
    await reading;
  });
  expect(result.current.status).toBe('ready');
  expect(result.current.overview).toEqual({ printers: ['of b'] });
});
