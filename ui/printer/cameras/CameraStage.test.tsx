import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Webcam } from '../../services/printers/moonraker/klipperObjects';
import { DEFAULT_VIEW, type CameraEntry } from './cameraList';
import { CameraStage } from './CameraStage';

vi.mock('react-i18next', () => ({ useTranslation: () => ({ t: (key: string) => key }) }));

const webcam = (extra: Partial<Webcam>): Webcam => ({
  name: 'Chamber',
  location: 'printer',
  service: 'mjpegstreamer',
  streamUrl: '/webcam/?action=stream',
  snapshotUrl: '',
  targetFps: 15,
  flipHorizontal: false,
  flipVertical: false,
  rotation: 0,
  aspectRatio: '4:3',
  enabled: true,
  ...extra,
});
const entry = (config: Webcam): CameraEntry => ({ id: config.name, kind: 'moonraker', config });
const frame = () => screen.queryByTestId('camera-frame') as HTMLImageElement | null;

describe('camera stage with a Moonraker camera', () => {
  it('falls back from a failed proxy to the camera itself with the proxy diagnostic', async () => {
    const probe = vi.fn(async () => 502);
    const proxy = { authorizedUrl: (path: string) => `http://10.0.0.5:7200${path}?access_token=secret`, probe };
    render(<CameraStage camera={entry(webcam({}))} hostname="10.0.0.5" cameraProxy={proxy} view={DEFAULT_VIEW} />);
    expect(frame()?.getAttribute('src')).toBe('http://10.0.0.5:7200/quorvane/camera/stream?access_token=secret');
    expect(screen.getByTestId('camera-stage-transport').textContent).toBe('MJPEG');
    await act(async () => void fireEvent.error(frame()!));
    expect(probe).toHaveBeenCalledWith('/quorvane/camera/stream');
    expect(frame()?.getAttribute('src')).toBe('http://10.0.0.5/webcam/?action=stream');
    await act(async () => void fireEvent.error(frame()!));
    // The details name the direct address and the diagnostic, never the tokened one.
    expect(screen.getByTestId('camera-failed').textContent).toContain('(http://10.0.0.5/webcam/?action=stream · proxy 502: stream error)');
    expect(screen.getByTestId('camera-failed').textContent).not.toContain('secret');
    await act(async () => void fireEvent.click(screen.getByTestId('camera-retry')));
    expect(frame()?.getAttribute('src')).toContain('/quorvane/camera/stream');
  });

  it('plays snapshots through the frame loader and gives up after three errors in a row', async () => {
    vi.useFakeTimers();
    try {
      const asked: string[] = [];
      const loadFrame = vi.fn(async (url: string) => {
        asked.push(url);
        return asked.length === 1 ? new Blob(['jpeg']) : null;
      });
      URL.createObjectURL = vi.fn(() => 'blob:frame');
      URL.revokeObjectURL = vi.fn();
      render(
        <CameraStage
          camera={entry(webcam({ service: 'mjpegstreamer-adaptive', snapshotUrl: '/snap', targetFps: 10 }))}
          hostname="10.0.0.5"
          cameraProxy={null}
          loadFrame={loadFrame}
          view={DEFAULT_VIEW}
        />,
      );
      await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
      expect(screen.getByTestId('camera-stage-transport').textContent).toBe('SNAPSHOT');
      expect(frame()?.getAttribute('src')).toBe('blob:frame');
      await act(async () => void fireEvent.load(frame()!));
      await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
      expect(asked).toEqual(['http://10.0.0.5/snap?_pt=1', 'http://10.0.0.5/snap?_pt=2', 'http://10.0.0.5/snap?_pt=3', 'http://10.0.0.5/snap?_pt=4']);
      expect(screen.getByTestId('camera-failed').textContent).toContain('frame not loaded');
    } finally {
      vi.useRealTimers();
    }
  });
});
