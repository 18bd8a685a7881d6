import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';

const download = vi.fn();
vi.mock('../services/gcode/fileDownload', () => ({ downloadToFile: (...args: unknown[]) => download(...args) }));

import { i18n, initI18n } from '../services/i18n';
import { recordingsTexts } from './texts';
import { DownloadVideoButton } from './DownloadVideoButton';

initI18n([recordingsTexts]);
await i18n.changeLanguage('en');

const target = { url: '/server/files/timelapse/a.mp4' } as never;

describe('video download failure', () => {
  it('goes to the page when it has an error box, and beside the button otherwise', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const user = userEvent.setup();
    const failure = new Error('disk full');
    download.mockRejectedValue(failure);
    const onFailure = vi.fn();
    const { container } = render(<DownloadVideoButton target={target} fileName="a.mp4" onFailure={onFailure} />);
    await user.click(screen.getByTestId('download-video'));
    await waitFor(() => expect(onFailure).toHaveBeenCalledWith(failure));
    expect(container.querySelector('.text-destructive')).toBeNull();
    cleanup();

    render(<DownloadVideoButton target={target} fileName="a.mp4" />);
    await user.click(screen.getByTestId('download-video'));
    await waitFor(() => expect(document.querySelector('.text-destructive')).not.toBeNull());
  });
});
