// Stands in for the camera stage on the camera tab: plays the chosen camera as
// an MJPEG stream, polled snapshots or the camera server's single frames.
import { useEffect, useState } from 'react';
import { Card, Spinner } from '../../kit';
import { NozzlePanel } from '../filament/nozzle/NozzlePanel';
import { CameraSelect } from './CameraSelect';
import { cameraFrameUrl, findCameraServer, FRAME_POLL_INTERVAL_MS, moonrakerCameraPlan, withCacheBuster } from './streamTransports';
import { useCameraViewer } from './useCameraViewer';

function transformOf(view: { flipHorizontal: boolean; flipVertical: boolean; rotation: number }): string {
  return `rotate(${view.rotation}deg) scale(${view.flipHorizontal ? -1 : 1}, ${view.flipVertical ? -1 : 1})`;
}

/** Polls `next()` for a frame every `intervalMs`; answers the latest frame's URL. */
function usePolledFrames(next: ((n: number) => Promise<string | null>) | null, intervalMs: number): string | null {
  const [frame, setFrame] = useState<string | null>(null);
  useEffect(() => {
    if (!next) return;
    let stopped = false;
    let count = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      const url = await next(++count);
      if (stopped) return;
      if (url) setFrame(url);
      timer = setTimeout(() => void poll(), intervalMs);
    };
    void poll();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [next, intervalMs]);
  return frame;
}

export default function CameraPreview() {
  const viewer = useCameraViewer();
  const { activeCamera, hostname, cameraProxy, loadFrame, view } = viewer;
  const plan = activeCamera?.kind === 'moonraker' ? moonrakerCameraPlan(activeCamera.config, hostname, cameraProxy) : null;
  const [server, setServer] = useState<string | null>(null);
  const builtin = activeCamera?.kind === 'builtin';

  useEffect(() => {
    if (!builtin) return;
    let current = true;
    void findCameraServer(hostname).then((base) => current && setServer(base));
    return () => {
      current = false;
    };
  }, [builtin, hostname]);

  const [frameSource, setFrameSource] = useState<((n: number) => Promise<string | null>) | null>(null);
  useEffect(() => {
    let last: string | null = null;
    const release = () => last && URL.revokeObjectURL(last);
    if (builtin && server) {
      setFrameSource(() => async () => {
        const blob = await loadFrame(cameraFrameUrl(server));
        if (!blob) return null;
        release();
        last = URL.createObjectURL(blob);
        return last;
      });
    } else if (plan?.kind === 'snapshot') {
      const url = plan.url;
      setFrameSource(() => async (n: number) => withCacheBuster(url, n));
    } else setFrameSource(null);
    return () => {
      release();
    };
  }, [builtin, server, plan?.kind, plan?.url, loadFrame]);

  const frame = usePolledFrames(frameSource, plan?.kind === 'snapshot' ? plan.intervalMs : FRAME_POLL_INTERVAL_MS);
  const source = plan?.kind === 'stream' ? plan.url : frame;

  return (
    <section className="flex flex-col gap-3" data-testid="camera-preview">
      {viewer.cameras.length > 1 && <CameraSelect cameras={viewer.cameras} activeId={viewer.activeCamId} onSelect={viewer.selectCamera} />}
      <Card className="relative mx-auto flex aspect-video max-h-[70vh] w-full max-w-[1200px] items-center justify-center overflow-hidden bg-black p-0">
        {source ? (
          <img src={source} alt={activeCamera?.kind === 'builtin' ? activeCamera.label : activeCamera?.id} className="absolute inset-0 h-full w-full" style={{ objectFit: view.fit, transform: transformOf(view) }} data-testid="camera-frame" />
        ) : (
          <Spinner />
        )}
      </Card>
      <NozzlePanel stageConnected={!!source} />
    </section>
  );
}
