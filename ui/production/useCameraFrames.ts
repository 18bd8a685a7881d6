// Camera frames of the printing tiles, fetched from the printers every 10 s.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PrinterRecord } from '../services/printers';
import { printerKey } from '../services/printers/fleetModel';
import { CAMERA_POLL_MS, discoverCameraSource, fetchCameraFrame, noteFailure, type CameraMemory, type FrameState } from '../services/production/cameras';
import { useIntervalRunner } from '../services/production/hooks';
import { printerTarget } from '../services/printers/endpoint';
import type { PrinterTokens } from '../services/printers/printerCommands';

const PENDING: FrameState = { state: 'pending', src: null, takenAt: null };

export function useCameraFrames(printers: PrinterRecord[], keys: string[], tokens: PrinterTokens): Record<string, FrameState> {
  const [frames, setFrames] = useState<Record<string, FrameState>>({});
  const shown = useRef(frames);
  shown.current = frames;
  const memory = useRef(new Map<string, CameraMemory>());
  const running = useRef(new Set<string>());
  const wanted = useRef(new Set(keys));
  const latest = useRef({ printers, tokens });
  latest.current = { printers, tokens };
  const keyText = keys.join('\n');

  useEffect(() => {
    const now = new Set(keyText ? keyText.split('\n') : []);
    wanted.current = now;
    setFrames((current) => {
      const next: Record<string, FrameState> = {};
      for (const key of now) next[key] = current[key] ?? PENDING;
      for (const [key, frame] of Object.entries(current)) {
        if (!now.has(key)) {
          if (frame.src) URL.revokeObjectURL(frame.src);
          memory.current.delete(key);
        }
      }
      return next;
    });
  }, [keyText]);

  useEffect(
    () => () => {
      setFrames((current) => {
        for (const frame of Object.values(current)) if (frame.src) URL.revokeObjectURL(frame.src);
        return {};
      });
    },
    [],
  );

  const refresh = useCallback(async (key: string) => {
    if (running.current.has(key)) return;
    const printer = latest.current.printers.find((p) => printerKey(p) === key);
    const target = printer ? printerTarget(printer) : null;
    if (!target) return;
    running.current.add(key);
    try {
      const known = memory.current.get(key) ?? { failures: 0 };
      let source = known.source;
      if (source === undefined) {
        const found = await discoverCameraSource(target, latest.current.tokens);
        if (!wanted.current.has(key)) return;
        if (found === 'unknown') {
          fail(key, known);
          return;
        }
        source = found;
        memory.current.set(key, { ...known, source });
        if (source === null) {
          setFrames((current) => ({ ...current, [key]: { state: 'none', src: null, takenAt: null } }));
          return;
        }
      }
      if (source === null) return;
      const image = await fetchCameraFrame(source, target, latest.current.tokens);
      if (!wanted.current.has(key)) return;
      if (!image) {
        fail(key, memory.current.get(key) ?? known);
        return;
      }
      memory.current.set(key, { source, failures: 0 });
      const src = URL.createObjectURL(image);
      setFrames((current) => {
        const previous = current[key];
        if (previous?.src) URL.revokeObjectURL(previous.src);
        return { ...current, [key]: { state: 'ready', src, takenAt: Date.now() } };
      });
    } finally {
      running.current.delete(key);
    }

    function fail(failedKey: string, known: CameraMemory) {
      const step = noteFailure(known, shown.current[failedKey] ?? PENDING);
      memory.current.set(failedKey, step.memory);
      if (step.frame.state === 'none') setFrames((current) => ({ ...current, [failedKey]: step.frame }));
    }
  }, []);

  useIntervalRunner(async () => {
    await Promise.all([...wanted.current].map((key) => refresh(key)));
  }, CAMERA_POLL_MS);
  return frames;
}
