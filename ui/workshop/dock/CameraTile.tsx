// The dock's camera tiles: the last snapshot under the job's progress, the
// light and layer, and on demand the live picture of the printer's camera.
import { Camera, Lightbulb, Radio } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { CameraStage } from '../../printer/cameras/CameraStage';
import { DEFAULT_VIEW, type CameraEntry } from '../../printer/cameras/cameraList';
import type { FrameState } from '../../services/production/cameras';
import type { TileKind } from '../dockModel';

const LIVE_IDLE_MS = 5 * 60_000;
const LIVE_CHECK_MS = 15_000;

const CAMERA_HEIGHTS: Partial<Record<TileKind, number>> = { camera: 164, cameraFirst: 228, cameraPart: 150, cameraFault: 120, cameraCommand: 164 };

interface CameraTileProps {
  kind: TileKind;
  host: string | null;
  frame: FrameState | null;
  /** The progress bar's share while working, else null. */
  progress: number | null;
  layerText: string;
  light: { on: boolean; toggle: () => void } | null;
  recentlyCommanded: boolean;
  onOpenCamera: () => void;
  children?: ReactNode;
}

/** Live view: on by the button or while the printer is recently commanded; off by the button, a hidden window or 5 min without input. */
function useLive(recentlyCommanded: boolean) {
  const [live, setLive] = useState(false);
  const stoppedDuringCommand = useRef(false);
  const lastInput = useRef(Date.now());
  useEffect(() => {
    if (!recentlyCommanded) stoppedDuringCommand.current = false;
    else if (!stoppedDuringCommand.current) {
      lastInput.current = Date.now();
      setLive(true);
    }
  }, [recentlyCommanded]);
  useEffect(() => {
    if (!live) return undefined;
    const input = () => (lastInput.current = Date.now());
    const hidden = () => document.visibilityState === 'hidden' && setLive(false);
    const timer = setInterval(() => Date.now() - lastInput.current >= LIVE_IDLE_MS && setLive(false), LIVE_CHECK_MS);
    window.addEventListener('pointermove', input);
    window.addEventListener('pointerdown', input);
    window.addEventListener('keydown', input);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      clearInterval(timer);
      window.removeEventListener('pointermove', input);
      window.removeEventListener('pointerdown', input);
      window.removeEventListener('keydown', input);
      document.removeEventListener('visibilitychange', hidden);
    };
  }, [live]);
  const toggle = () => {
    if (live && recentlyCommanded) stoppedDuringCommand.current = true;
    lastInput.current = Date.now();
    setLive(!live);
  };
  return [live, toggle] as const;
}

export function CameraTile({ kind, host, frame, progress, layerText, light, recentlyCommanded, onOpenCamera, children }: CameraTileProps) {
  const { t } = useTranslation();
  const [live, toggleLive] = useLive(recentlyCommanded);
  const [connected, setConnected] = useState(false);
  const canStream = !!host && frame?.state === 'ready';
  const camera: CameraEntry = { id: 'default', kind: 'builtin', label: t('webcam.builtInCamera') };
  const pictureOnly = kind === 'cameraFault' || kind === 'cameraCommand';
  const scrim = kind === 'cameraFirst' ? '26%' : '74%';
  return (
    <div
      className="relative overflow-hidden rounded-xl bg-[radial-gradient(ellipse_at_50%_30%,var(--color-camera-glow)_0%,var(--color-camera-dark)_80%)]"
      style={{ height: CAMERA_HEIGHTS[kind] }}
      data-testid="dock-camera"
      data-kind={kind}
      data-live={live && canStream}
    >
      {frame?.src && !(live && connected) && (
        <img src={frame.src} alt="" className="absolute inset-0 h-full w-full scale-105 object-cover opacity-70 blur-[1.5px]" data-testid="dock-snapshot" />
      )}
      {live && canStream && (
        <div className="absolute inset-0 [&_header]:hidden">
          <CameraStage camera={camera} hostname={host!} cameraProxy={null} view={{ ...DEFAULT_VIEW, fit: 'cover' }} fillHeight onConnectedChange={setConnected} />
        </div>
      )}
      {!pictureOnly && <div className="pointer-events-none absolute inset-x-0 bottom-0 bg-gradient-to-t from-black/85 via-black/40 to-transparent" style={{ height: scrim }} />}
      <div className="absolute left-2 right-2 top-2 flex items-center gap-1.5 text-[11px]">
        {canStream && (
          <button
            className={`flex items-center gap-1 rounded-full px-2 py-0.5 ${live ? 'bg-red-500/30 text-red-100' : 'bg-black/60'}`}
            onClick={toggleLive}
            data-testid="dock-live"
          >
            {live ? <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-red-400" /> : <Radio className="h-3 w-3" />}
            {t(live ? 'workshop.camera.live' : 'workshop.dock.goLive')}
          </button>
        )}
        {light && (
          <button
            aria-pressed={light.on}
            className={`flex items-center gap-1 rounded-full px-2 py-0.5 ${light.on ? 'bg-amber-300/30 text-amber-100' : 'bg-black/60'}`}
            onClick={light.toggle}
            data-testid="dock-light"
          >
            <Lightbulb className="h-3 w-3" />
            {t('workshop.dock.light')}
          </button>
        )}
        <span className="rounded-full bg-black/60 px-2 py-0.5" data-testid="dock-layer">
          {layerText}
        </span>
        {frame?.src && (
          <button
            className="ml-auto rounded-full bg-black/60 p-1"
            aria-label={t('workshop.camera.open')}
            title={t('workshop.camera.open')}
            onClick={onOpenCamera}
            data-testid="dock-open-camera"
          >
            <Camera className="h-3.5 w-3.5" />
          </button>
        )}
      </div>
      {!pictureOnly && <div className="pointer-events-none absolute inset-x-3 bottom-3 flex flex-col">{children}</div>}
      {progress !== null && (
        <div
          className="absolute bottom-0 left-0 h-[3px] w-full origin-left bg-accent-purple transition-transform duration-[900ms]"
          style={{ transform: `scaleX(${progress})` }}
          data-testid="dock-progress-bar"
        />
      )}
    </div>
  );
}
