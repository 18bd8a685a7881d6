// One snapshot of a printer's camera for the ring's peek, loaded while asked for.
import { useEffect, useRef, useState } from 'react';
import type { PrinterRecord } from '../fleet/printerRecord';
import { printerTarget } from '../printer/endpoint';
import { CAMERA_FAILURE_LIMIT, discoverCameraSource, fetchCameraFrame } from '../production/cameras';
import { printerTokens } from './printerIo';

const SLOW_ABORT_MS = 1_500;
const RELEASE_MS = 200;

export interface CameraFrame {
  src: string | null;
  hasNoCamera: boolean;
}

const NOTHING: CameraFrame = { src: null, hasNoCamera: false };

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
      setFrame({ src: null, hasNoCamera: true });
      return undefined;
    }
    const started = performance.now();
    let done = false;
    let src: string | null = null;
    const fail = () => {
      const count = (failures.get(id) ?? 0) + 1;
      failures.set(id, count);
      if (count >= CAMERA_FAILURE_LIMIT) setFrame({ src: null, hasNoCamera: true });
    };
    void (async () => {
      const source = await discoverCameraSource(target, tokens);
      if (done) return;
      if (source === 'unknown') return fail();
      if (source === null) return setFrame({ src: null, hasNoCamera: true });
      const image = await fetchCameraFrame(source, target, tokens);
      if (done) return;
      if (!image) return fail();
      failures.set(id, 0);
      src = URL.createObjectURL(image);
      setFrame({ src, hasNoCamera: false });
    })().finally(() => {
      done = true;
    });
    return () => {
      if (!done && performance.now() - started >= SLOW_ABORT_MS) fail();
      done = true;
      setFrame(NOTHING);
      const dropped = src;
      if (dropped) setTimeout(() => URL.revokeObjectURL(dropped), RELEASE_MS);
    };
  }, [wanted, id, failures]);

  return frame;
}
