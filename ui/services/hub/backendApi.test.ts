// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({ inShell: true, invoke: vi.fn() }));
vi.mock('../../framework', () => ({ isBackendAvailable: () => shell.inShell, invoke: shell.invoke }));

let api: typeof import('./backendApi');

beforeEach(async () => {
  vi.resetModules();
  api = await import('./backendApi');
  shell.invoke.mockReset();
  shell.inShell = true;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('backend bridge', () => {
  it.each([
    ['Connected', { status: 'connected', connected: true }],
    ['Disconnecting', { status: 'disconnecting', connected: false }],
    [{ Error: { message: 'no route' } }, { status: 'error', connected: false, error: 'no route' }],
    [null, { status: 'disconnected', connected: false }],
  ])('reads VPN status %j', (answer, record) => {
    expect(api.parseVPNStatus(answer)).toEqual(record);
  });

  it('calls plugin commands by their full names and keys', async () => {
    shell.invoke.mockResolvedValue('ok');
    await api.backendApi.savePairedToken('local:1', 't');
    await api.backendApi.quickConnect('tok', true);
    expect(shell.invoke).toHaveBeenCalledWith('plugin:auth|save_paired_token', { printerId: 'local:1', token: 't' });
    expect(shell.invoke).toHaveBeenCalledWith('plugin:vpn|vpn_quick_connect', { accessToken: 'tok', existingProfileOnly: true });
  });

  it('reads the battery as false outside the shell and on failures, warning once', async () => {
    shell.inShell = false;
    expect(await api.backendApi.powerOnBattery()).toBe(false);
    expect(shell.invoke).not.toHaveBeenCalled();
    shell.inShell = true;
    shell.invoke.mockImplementation(async (command: string) => {
      if (command === 'power_on_battery') throw 'no battery info';
      return null;
    });
    expect(await api.backendApi.powerOnBattery()).toBe(false);
    expect(await api.backendApi.powerOnBattery()).toBe(false);
    const warnings = vi.mocked(console.warn).mock.calls.filter(([text]) => String(text).includes('[power]'));
    expect(warnings).toHaveLength(1);
    shell.invoke.mockResolvedValue(1);
    expect(await api.backendApi.powerOnBattery()).toBe(false);
  });

  it('opens external links and reports failures as false', async () => {
    shell.invoke.mockResolvedValueOnce(null).mockRejectedValueOnce('scope');
    expect(await api.openExternalLink('https://kelvora.tech')).toBe(true);
    expect(await api.openExternalLink('file:///etc')).toBe(false);
  });
});
