import { act, render, renderHook, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const hub = { get: vi.fn() };
vi.mock('../../services/hub/apiClient', () => ({ hubGet: (...args: unknown[]) => hub.get(...args), hubPost: vi.fn() }));

import { i18n, initI18n } from '../../services/i18n';
import { gcodeTexts } from '../texts';
import { useManualStartGuard } from './useManualStartGuard';

initI18n([gcodeTexts]);
await i18n.changeLanguage('en');

const b64 = (value: object) => btoa(JSON.stringify(value)).replace(/=+$/, '');
const companyToken = `${b64({ alg: 'none' })}.${b64({ sub: 'u', groups: ['company:7'] })}.sig`;

function Probe({ onGuard }: { onGuard: (guard: () => Promise<boolean>) => void }) {
  const { guard, dialog } = useManualStartGuard({ hubDeviceId: 5, token: companyToken, printerName: 'Voron' });
  onGuard(guard);
  return dialog;
}

beforeEach(() => vi.clearAllMocks());

describe('useManualStartGuard', () => {
  it('lets a printer without a hub device start at once', async () => {
    const { result } = renderHook(() => useManualStartGuard({ hubDeviceId: null, token: companyToken, printerName: null }));
    expect(await result.current.guard()).toBe(true);
    expect(hub.get).not.toHaveBeenCalled();
  });

  it('asks before a printer in production starts, and refuses a second guard meanwhile', async () => {
    hub.get.mockResolvedValue({ devices: [{ device_id: 5, participating: true }] });
    let guard!: () => Promise<boolean>;
    render(<Probe onGuard={(g) => (guard = g)} />);
    let first!: Promise<boolean>;
    act(() => {
      first = guard();
    });
    expect(await screen.findByText('Voron is in production')).toBeTruthy();
    expect(screen.getByText(/A print outside an order is not recorded: no part/)).toBeTruthy();
    expect(await guard()).toBe(false);
    await userEvent.click(screen.getByRole('button', { name: 'Start anyway' }));
    expect(await first).toBe(true);
  });

  it('starts a printer that is not in production, and asks when participation is unknown', async () => {
    hub.get.mockResolvedValueOnce({ devices: [{ device_id: 5, participating: false }] });
    let guard!: () => Promise<boolean>;
    render(<Probe onGuard={(g) => (guard = g)} />);
    expect(await guard()).toBe(true);
    hub.get.mockRejectedValueOnce(new Error('HTTP 500: x'));
    let second!: Promise<boolean>;
    act(() => {
      second = guard();
    });
    expect(await screen.findByText(/Could not check whether this printer is in production/)).toBeTruthy();
    await userEvent.keyboard('{Escape}');
    await waitFor(async () => expect(await second).toBe(false));
  });
});
