// The nozzle tracker on the camera stage: frames grabbed from the shown picture
// every 200 ms, the tracker loop, its check against the projected point, and the marker.
import { Crosshair, ScanEye, Target } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { prefersReducedMotion } from '../../kit';
import type { CalibrationGrid, Point } from '../filament/nozzle/calibration';
import type { TrackerState } from '../filament/nozzle/flowCheck';
import { aspectMatches, projectToStage } from '../filament/nozzle/projection';
import type { PositionSample } from '../filament/nozzle/sampler';
import type { GreyFrame } from '../filament/nozzle/tracker';
import type { StageInfo, StageMedia } from './CameraStage';
import { confirmsProjection, displayScale, grabMapping, grabSize, IDLE_TRACKER, markerGlideMs, TRACK_INTERVAL_MS, trackerTick, type Size } from './nozzleTracking';

const mediaSize = (media: StageMedia): Size | null => {
  const size = media instanceof HTMLVideoElement ? { width: media.videoWidth, height: media.videoHeight } : { width: media.naturalWidth, height: media.naturalHeight };
  return size.width > 0 && size.height > 0 ? size : null;
};

/** The media's playback clock: video time, or the frame's address for pictures that change it per frame. */
const mediaClock = (media: StageMedia): string | number | null =>
  media instanceof HTMLVideoElement ? media.currentTime : media.currentSrc.startsWith('blob:') || media.currentSrc.includes('_pt=') ? media.currentSrc : null;

/** Draws the picture as shown (turned, mirrored) with its longer side at 320 px and reads it as grey levels. */
export function grabGreyFrame(canvas: HTMLCanvasElement, media: CanvasImageSource, size: Size, view: StageInfo['view']): GreyFrame {
  const grab = grabSize(size, view.rotation);
  canvas.width = grab.width;
  canvas.height = grab.height;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new Error('no 2d context');
  const scale = grab.width / (view.rotation === 90 || view.rotation === 270 ? size.height : size.width);
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.translate(grab.width / 2, grab.height / 2);
  context.scale(view.flipHorizontal ? -1 : 1, view.flipVertical ? -1 : 1);
  context.rotate((view.rotation * Math.PI) / 180);
  context.drawImage(media, (-size.width * scale) / 2, (-size.height * scale) / 2, size.width * scale, size.height * scale);
  const pixels = context.getImageData(0, 0, grab.width, grab.height).data;
  const grey = new Float32Array(grab.width * grab.height);
  for (let i = 0; i < grey.length; i += 1) grey[i] = 0.299 * pixels[i * 4]! + 0.587 * pixels[i * 4 + 1]! + 0.114 * pixels[i * 4 + 2]!;
  return { width: grab.width, height: grab.height, data: grey };
}

export interface NozzleTracking {
  tracker: TrackerState;
  confirmed: boolean;
  aspectMismatch: boolean;
  marker: { point: Point; kind: 'tracked' | 'projected' | 'estimated' } | null;
}

export function useNozzleTracker(stage: StageInfo, grid: CalibrationGrid | null, sample: PositionSample | null, activeExtruder: string): NozzleTracking {
  const [tracked, setTracked] = useState<{ state: TrackerState; point: Point | null; confirmed: boolean }>({ state: 'idle', point: null, confirmed: false });
  const size = stage.media ? mediaSize(stage.media) : null;
  const aspectMismatch = !!grid && !!size && !aspectMatches(size, grid.image);
  const projected =
    grid && sample?.point && stage.box.width > 0
      ? projectToStage(sample.point, grid.image, {
          rotation: stage.view.rotation as 0 | 90 | 180 | 270,
          flipH: stage.view.flipHorizontal,
          flipV: stage.view.flipVertical,
          fit: stage.view.fit,
          box: stage.box,
        })
      : null;
  const latest = useRef({ stage, grid, sample, projected, activeExtruder, aspectMismatch });
  latest.current = { stage, grid, sample, projected, activeExtruder, aspectMismatch };
  const running = !!grid && stage.connected && !!stage.media;

  useEffect(() => {
    if (!running) return;
    const canvas = document.createElement('canvas');
    let memory = IDLE_TRACKER;
    let busy = false;
    let stopped = false;
    // The shown picture when it can be read, else a frame fetched from the same camera.
    const grab = async (media: StageMedia, size: Size, now: StageInfo): Promise<GreyFrame | null> => {
      try {
        if (now.readable) return grabGreyFrame(canvas, media, size, now.view);
        const blob = now.grab ? await now.grab() : null;
        if (!blob) return null;
        const bitmap = await createImageBitmap(blob);
        try {
          return grabGreyFrame(canvas, bitmap, { width: bitmap.width, height: bitmap.height }, now.view);
        } finally {
          bitmap.close();
        }
      } catch {
        return null;
      }
    };
    const tick = async () => {
      const { stage: now, grid: calibration, sample: position, projected: point, activeExtruder: extruder, aspectMismatch: mismatch } = latest.current;
      const media = now.media;
      const frameSize = media ? mediaSize(media) : null;
      if (!media || !frameSize || !calibration || mismatch) return;
      const mapping = grabMapping({ box: now.box, media: frameSize, rotation: now.view.rotation, fit: now.view.fit });
      const frame = await grab(media, frameSize, now);
      if (stopped) return;
      memory = trackerTick(memory, {
        frame,
        frameKey: `${frameSize.width}x${frameSize.height}:${now.sourceId}:${now.view.rotation}:${now.view.flipHorizontal}:${now.view.flipVertical}:${now.box.width}x${now.box.height}`,
        clock: mediaClock(media),
        now: Date.now(),
        hidden: document.visibilityState === 'hidden',
        readyAt: position?.state === 'ready' && point ? mapping.toGrab(point) : null,
        activeExtruder: extruder,
      });
      if (memory.state !== 'tracking' || !memory.point) return setTracked({ state: memory.state, point: null, confirmed: false });
      const stagePoint = mapping.toStage(memory.point);
      const imageScale = displayScale(now.box, calibration.image, now.view.rotation, now.view.fit);
      if (point && position?.state === 'ready' && !confirmsProjection(stagePoint, point, imageScale)) {
        memory = IDLE_TRACKER;
        return setTracked({ state: 'idle', point: null, confirmed: false });
      }
      setTracked({ state: 'tracking', point: stagePoint, confirmed: !!point && position?.state === 'ready' });
    };
    const timer = setInterval(() => {
      if (busy) return;
      busy = true;
      void tick().finally(() => (busy = false));
    }, TRACK_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
      setTracked({ state: 'idle', point: null, confirmed: false });
    };
  }, [running]);

  const confirmed = tracked.confirmed && sample?.state === 'ready';
  const marker =
    confirmed && tracked.point
      ? ({ point: tracked.point, kind: 'tracked' } as const)
      : projected
        ? ({ point: projected, kind: sample?.state === 'estimated' ? 'estimated' : 'projected' } as const)
        : null;
  return { tracker: running ? tracked.state : 'idle', confirmed, aspectMismatch, marker };
}

const MARKER_KEYS = { tracked: 'webcam.nozzleTracked', projected: 'webcam.nozzleProjected', estimated: 'webcam.nozzleEstimatedMarker' } as const;
const MARKER_ICONS = { tracked: ScanEye, projected: Crosshair, estimated: Target } as const;

/** The nozzle marker over the picture, gliding between samples. */
export function NozzleMarker({ overlay, marker }: { overlay: HTMLElement | null; marker: NozzleTracking['marker'] }) {
  const { t } = useTranslation();
  const last = useRef({ key: '', at: 0, glide: 0 });
  const key = marker ? `${marker.point.x},${marker.point.y}` : '';
  if (key !== last.current.key) {
    const now = Date.now();
    last.current = { key, at: now, glide: markerGlideMs(last.current.at ? now - last.current.at : 0, prefersReducedMotion()) };
  }
  const glide = last.current.glide;
  if (!overlay || !marker) return null;
  const Icon = MARKER_ICONS[marker.kind];
  const label = t(MARKER_KEYS[marker.kind]);
  return createPortal(
    <div
      className="absolute -translate-x-1/2 -translate-y-1/2 text-accent-emerald drop-shadow"
      style={{ left: marker.point.x, top: marker.point.y, transition: glide ? `left ${glide}ms linear, top ${glide}ms linear` : undefined }}
      title={label}
      aria-label={label}
      data-testid="nozzle-marker"
      data-kind={marker.kind}
    >
      <Icon className="size-6" />
    </div>,
    overlay,
  );
}
