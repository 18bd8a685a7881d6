import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../framework/logger', () => import('../services/session/testDoubles'));
const framework = vi.hoisted(() => ({ invoke: vi.fn(), channels: [] as ((m: unknown) => void)[] }));
vi.mock('../framework', () => ({
  invoke: framework.invoke,
  Channel: class {
    constructor(handler: (m: unknown) => void) {
      framework.channels.push(handler);
    }
    close() {}
  },
}));

import { logger } from '../services/session/testDoubles';
import { i18n, initI18n } from '../services/i18n';
import { areaTexts } from './areaTexts';
import { UpdatePrompt } from './UpdatePrompt';

initI18n(areaTexts);
const offered = { rid: 1, currentVersion: '1.0.245', version: '1.0.300', date: null, body: '' };
beforeEach(async () => {
  framework.invoke.mockReset();
  framework.channels = [];
  await i18n.changeLanguage('en');
});

const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });

describe('the update prompt', () => {
  it('focuses Later, shows no notes section for empty notes, and Escape forgets the update', async () => {
    framework.invoke.mockResolvedValueOnce(offered);
    render(<UpdatePrompt />);
    await act(async () => {});
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    expect(screen.getByText('Version 1.0.300 is available (you have 1.0.245).')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Later');
    expect(screen.queryByText("What's new")).toBeNull();
    escape();
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('holds during the download, and after a failure offers the buttons again without restarting', async () => {
    framework.invoke.mockResolvedValueOnce({ ...offered, body: 'Faster printers' });
    render(<UpdatePrompt />);
    await act(async () => {});
    expect(screen.getByText('Faster printers')).toBeTruthy();
    let fail!: (error: Error) => void;
    framework.invoke.mockReturnValueOnce(new Promise((_, reject) => (fail = reject)));
    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    act(() => framework.channels[0]({ event: 'Started', data: { contentLength: 0 } }));
    act(() => framework.channels[0]({ event: 'Progress', data: { chunkLength: 10 } }));
    expect(screen.getByText('Downloading… 0%')).toBeTruthy();
    expect(screen.getAllByRole('button').every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    escape();
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    await act(async () => fail(new Error('checksum')));
    expect(screen.getByText('Update failed. You can try again later.')).toBeTruthy();
    expect(screen.getAllByRole('button').some((b) => (b as HTMLButtonElement).disabled)).toBe(false);
    expect(logger.error).toHaveBeenCalledWith('[updater] install failed', expect.any(Error));
    expect(framework.invoke).not.toHaveBeenCalledWith('plugin:process|restart');
  });

  it('shows nothing when the quiet check fails, and drops an answer that comes after unmount', async () => {
    framework.invoke.mockRejectedValueOnce(new Error('offline'));
    const { unmount } = render(<UpdatePrompt />);
    await act(async () => {});
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(logger.warn).toHaveBeenCalledWith('[updater] check failed', expect.any(Error));
    unmount();
    let answer!: (update: unknown) => void;
    framework.invoke.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const again = render(<UpdatePrompt />);
    again.unmount();
    await act(async () => answer(offered));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
