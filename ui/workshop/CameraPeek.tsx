// The camera peek beside the ring, and the passive command peek that stays at
// its place while a command from the ring runs.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { PEEK, type PeekPlace } from './ring';
import { MENU_PART } from './useHoverMenu';
import type { CameraEntry } from '../printer/cameras/cameraList';
import { CameraStage } from '../printer/cameras/CameraStage';
import type { CameraFrame, CameraStageSource } from './useCameraFrame';

const ZOOM_AFTER_MS = 150;
const STAGE_FPS = 10;

/** The camera the stage plays: the camera server's default stream, or the snapshot address polled as a Moonraker camera. */
function stageCamera(stage: CameraStageSource, builtinLabel: string): CameraEntry {
  if (stage.isBuiltin) return { id: 'default', kind: 'builtin', label: builtinLabel };
  return {
    id: 'camera1',
    kind: 'moonraker',
    config: {
      name: 'camera1',
      location: '',
      service: 'mjpegstreamer-adaptive',
      streamUrl: '',
      snapshotUrl: stage.snapshotUrl,
      targetFps: STAGE_FPS,
      flipHorizontal: false,
      flipVertical: false,
      rotation: 0,
      aspectRatio: '',
      enabled: true,
    },
  };
}

export interface CameraPeekProps {
  name: string;
  frame: CameraFrame;
  place: PeekPlace;
  zoomed: PeekPlace | null;
  onOpenCamera: () => void;
  /** A command peek: only its open-camera button takes the pointer. */
  passive?: boolean;
  /** The newest journal line at the bottom. */
  footer?: ReactNode;
  testId: string;
}

export function CameraPeek({ name, frame, place, zoomed, onOpenCamera, passive = false, footer, testId }: CameraPeekProps) {
  const { t } = useTranslation();
  const [isZoomed, setZoomed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const box = isZoomed && zoomed ? zoomed : place;
  const [connected, setConnected] = useState(false);
  const builtinLabel = t('webcam.builtInCamera');
  const camera = useMemo(() => (frame.stage ? stageCamera(frame.stage, builtinLabel) : null), [frame.stage, builtinLabel]);
  const live = frame.isLive && frame.stage && camera;
  const hover = passive
    ? {}
    : {
        onPointerEnter: (event: React.PointerEvent) => {
          if (event.pointerType !== 'mouse' || !zoomed) return;
          timer.current = setTimeout(() => setZoomed(true), ZOOM_AFTER_MS);
        },
        onPointerLeave: () => {
          clearTimeout(timer.current);
          setZoomed(false);
        },
      };
  const buttonLeft = box.flipped ? -PEEK.button : box.width + PEEK.button - 40;
  return (
    <div
      role="group"
      aria-label={t('workshop.camera.label', { name })}
      className={`workshop-peek absolute ${passive ? 'pointer-events-none' : 'pointer-events-auto'} ${isZoomed ? 'workshop-peek-zoomed' : ''}`}
      style={{ left: box.left, top: box.top, width: box.width, height: box.height }}
      data-testid={testId}
      data-menu-peek={passive ? undefined : ''}
      {...{ [MENU_PART]: passive ? undefined : '' }}
      {...hover}
    >
      <div className="flex h-full flex-col overflow-hidden rounded-2xl border border-white/15 bg-workshop-panel/95 shadow-xl">
        <div className="flex h-[33px] shrink-0 items-center gap-2 px-3 text-xs">
          <span className="truncate font-medium">{name}</span>
          {live && connected ? (
            <span className="ml-auto flex items-center gap-1.5 text-muted-foreground">
              <span className="h-1.5 w-1.5 rounded-full bg-red-500" aria-hidden="true" />
              {t('workshop.camera.live')}
            </span>
          ) : (
            <span className="ml-auto text-muted-foreground">{t('workshop.camera.snapshot')}</span>
          )}
        </div>
        <div className="relative min-h-0 flex-1 bg-black/50">
          {frame.src ? (
            <img src={frame.src} alt="" className={`h-full w-full object-cover ${isZoomed ? '' : 'workshop-peek-soft'}`} data-testid={`${testId}-image`} />
          ) : (
            <span className="flex h-full items-center justify-center text-3xl text-white/25" aria-hidden="true">
              ◎
            </span>
          )}
          {live && (
            <div className={`workshop-peek-stage absolute inset-0 ${connected ? '' : 'opacity-0'}`} data-testid={`${testId}-stage`}>
              <CameraStage camera={camera} hostname={frame.stage!.hostname} cameraProxy={null} view={frame.stage!.view} fillHeight onConnectedChange={setConnected} />
            </div>
          )}
          {footer && <div className="absolute inset-x-0 bottom-0 bg-black/75 px-3 py-1">{footer}</div>}
        </div>
      </div>
      <button
        type="button"
        className="workshop-peek-open pointer-events-auto absolute top-1/2 flex h-10 w-10 -translate-y-1/2 items-center justify-center rounded-full border border-white/20 bg-workshop-panel/95 text-sm"
        style={{ left: buttonLeft }}
        aria-label={t('workshop.camera.open')}
        title={t('workshop.camera.open')}
        {...{ [MENU_PART]: '' }}
        onClick={onOpenCamera}
      >
        ⤢
      </button>
    </div>
  );
}
