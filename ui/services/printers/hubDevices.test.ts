import { expect, it, vi } from 'vitest';

const hubRequest = vi.fn();
vi.mock('../hub/apiClient', () => ({ hubRequest: (...args: unknown[]) => hubRequest(...args) }));

import { deleteHubDevice } from './hubDevices';

it.each([
  [204, null],
  [404, null],
  [500, 'HTTP 500: down'],
])('a delete answered %i ends with %s', async (status, failure) => {
  hubRequest.mockResolvedValue(new Response(status === 204 ? null : 'down', { status }));
  const deleting = deleteHubDevice('token', 42);
  if (failure) await expect(deleting).rejects.toThrow(failure);
  else await expect(deleting, 'the device counts as deleted').resolves.toBeUndefined();
  expect(hubRequest).toHaveBeenLastCalledWith('/api/v1/devices/42', expect.objectContaining({ method: 'DELETE' }), 'token');
});
