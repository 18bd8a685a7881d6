// One snapshot of a printer's camera for the ring's peek, loaded while asked for.
import { useEffect, useRef, useState } from 'react';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { printerTarget } from '../services/printers/endpoint';
import { BUILTIN_VIEW_KEY, DEFAULT_VIEW, type CameraView } from '../printer/cameras/cameraList';
import { parseBuiltinView } from '../printer/cameras/stageRules';
import { CAMERA_FAILURE_LIMIT, discoverCameraSource, fetchCameraFrame, isDefaultCameraSource } from '../services/production/cameras';
import { printerTokens } from './printerIo';

const SLOW_ABORT_MS = 1_500;
const LIVE_AFTER_MS = 600;
const RELEASE_MS = 200;

/** Where live video comes from: the printer's camera server, or its snapshot address as a Moonraker camera. */
export interface CameraStageSource {
  hostname: string;
  /** The camera server on 8080 (else `snapshotUrl` is polled as a Moonraker camera). */
  isBuiltin: boolean;
  snapshotUrl: string;
  view: CameraView;
}

export interface CameraFrame {
  src: string | null;
  hasNoCamera: boolean;
  /** 600 ms after the request, once a snapshot is there. */
  isLive: boolean;
  stage: CameraStageSource | null;
}

const NOTHING: CameraFrame = { src: null, hasNoCamera: false, isLive: false, stage: null };

function builtinView(): CameraView {
  let raw: string | null;
  try {
    raw = localStorage.getItem(BUILTIN_VIEW_KEY);
  } catch {
    raw = null;
  }
  return { ...parseBuiltinView(raw), fit: 'cover' };
}

/** Failed loads per printer for the page visit; the third means no camera. */
export type CameraFailures = Map<string, number>;

export function useCameraFrame(record: PrinterRecord | null, wanted: boolean, authToken: () => string | null, failures: CameraFailures): CameraFrame {
  const [frame, setFrame] = useState<CameraFrame>(NOTHING);
  const id = record ? String(record.id) : null;
  const latest = useRef({ record, authToken });
  latest.current = { record, authToken };

  useEffect(() => {
    const { record, authToken } = latest.current;
    if (!wanted || !record || !id) return undefined;
    const tokens = printerTokens(record, authToken);
    const target = printerTarget(record);
    if (!target || (failures.get(id) ?? 0) >= CAMERA_FAILURE_LIMIT) {
      setFrame({ ...NOTHING, hasNoCamera: true });
      return undefined;
    }
    const started = performance.now();
    let done = false;
    let src: string | null = null;
    let liveTimer: ReturnType<typeof setTimeout> | undefined;
    const fail = () => {
      const count = (failures.get(id) ?? 0) + 1;
      failures.set(id, count);
      if (count >= CAMERA_FAILURE_LIMIT) setFrame({ ...NOTHING, hasNoCamera: true });
    };
    void (async () => {
      const source = await discoverCameraSource(target, tokens);
      if (done) return;
      if (source === 'unknown') return fail();
      if (source === null) return setFrame({ ...NOTHING, hasNoCamera: true });
      const image = await fetchCameraFrame(source, target, tokens);
      if (done) return;
      if (!image) return fail();
      failures.set(id, 0);
      src = URL.createObjectURL(image);
      const isBuiltin = isDefaultCameraSource(source, target.host);
      const stage = { hostname: target.host, isBuiltin, snapshotUrl: source.url, view: isBuiltin ? builtinView() : { ...DEFAULT_VIEW, fit: 'cover' as const } };
      const shown = src;
      setFrame({ src: shown, hasNoCamera: false, isLive: performance.now() - started >= LIVE_AFTER_MS, stage });
      liveTimer = setTimeout(() => setFrame({ src: shown, hasNoCamera: false, isLive: true, stage }), Math.max(0, started + LIVE_AFTER_MS - performance.now()));
    })().finally(() => {
      done = true;
    });
    return () => {
      if (!done && performance.now() - started >= SLOW_ABORT_MS) fail();
      done = true;
      clearTimeout(liveTimer);
      setFrame(NOTHING);
      const dropped = src;
      if (dropped) setTimeout(() => URL.revokeObjectURL(dropped), RELEASE_MS);
    };
  }, [wanted, id, failures]);

  return frame;
}
