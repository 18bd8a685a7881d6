// The scene as the page sees it: one loop per page behind a stable control
// object, its start mark, and the fall back to the list when it fails.
import { useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useIntervalRunner } from '../../services/production/hooks';
import { backendApi } from '../../services/hub/backendApi';
import { logger } from '../../framework/logger';
import type { NavAction } from '../navigation';
import type { RackHover } from '../rack/rackMotion';
import type { RackStock } from '../rack/rackStock';
import { clearSceneStart, markSceneStart, type Look } from '../storage';
import type { PrinterView } from '../viewModel';
import type { FlightMark } from '../tags';
import { OVERVIEW } from './CameraFlight';
import type { PointerMark, ProbeReading } from './SceneInput';
import { WorkshopLoop, type LoopSettings } from './WorkshopLoop';

const START_CONFIRM_MS = 1_000;
const BATTERY_POLL_MS = 60_000;

export interface WorkshopLoopOptions {
  views: readonly PrinterView[];
  /** The calm setting: a still scene. */
  stillScene: boolean;
  isResting: boolean;
  onBattery: boolean;
  reducedMotion: boolean;
  onFallback: () => void;
  onProbe: (reading: ProbeReading) => void;
  rack: RackStock | null;
  onSpoolOpen: (code: string) => void;
  onRackOpen: () => void;
  onRackFailed: () => void;
}

type Listener<T> = (value: T) => void;

/** What the page and its overlays use of the scene. */
export interface WorkshopControl {
  flyTo: (id: string | null) => void;
  act: (action: NavAction) => void;
  focusRef: { readonly current: string | null };
  subscribeFocus: (listener: Listener<string | null>) => () => void;
  hoveredRef: { readonly current: string | null };
  pointerRef: { readonly current: PointerMark };
  flightRef: { readonly current: FlightMark };
  /** Called after every drawn frame. */
  subscribe: (listener: () => void) => () => void;
  /** Touch taps: a printer id, or null for a tap elsewhere or a touch drag's start. */
  subscribeTap: (listener: Listener<string | null>) => () => void;
  isFlying: () => boolean;
  setMenu: (id: string | null) => void;
  setSideInset: (px: number) => void;
  project: (x: number, y: number, z: number) => { x: number; y: number; behind: boolean };
  setLook: (look: Look) => void;
  flyToRack: () => void;
  /** Whether the rack is the camera's target. */
  rackFocusRef: { readonly current: boolean };
  subscribeRackFocus: (listener: Listener<boolean>) => () => void;
  rackHoverRef: { readonly current: RackHover };
  subscribeRackHover: (listener: Listener<RackHover>) => () => void;
  /** The middle of the rack's top in the scene, or null without a rack. */
  rackTop: () => ScenePoint | null;
  /** A rack spool's top in the scene as it stands now, or null. */
  spoolTop: (code: string) => ScenePoint | null;
}

export interface ScenePoint {
  x: number;
  y: number;
  z: number;
}

function listeners<T>() {
  const set = new Set<Listener<T>>();
  return {
    add(listener: Listener<T>) {
      set.add(listener);
      return () => void set.delete(listener);
    },
    emit(value: T) {
      for (const listener of [...set]) listener(value);
    },
  };
}

const restingPointer = (): PointerMark => ({ x: 0, y: 0, movedAt: 0, inputAt: 0, isInWindow: false });
const landedMark = (): FlightMark => ({ from: OVERVIEW, fromGap: 0, to: OVERVIEW, progress: 1, zoom: 0 });

export function useWorkshopLoop(canvasRef: RefObject<HTMLCanvasElement | null>, options: WorkshopLoopOptions): WorkshopControl {
  const loopRef = useRef<WorkshopLoop | null>(null);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  // The page's own settings, kept for a loop created after they were given.
  const pageSettings = useRef<Pick<LoopSettings, 'look' | 'menu' | 'sideInset'>>({ look: 'contour', menu: null, sideInset: 0 });

  const control = useMemo(() => {
    const focus = listeners<string | null>();
    const frames = listeners<undefined>();
    const taps = listeners<string | null>();
    const rackFocus = listeners<boolean>();
    const rackHover = listeners<RackHover>();
    const rackFocusRef = { current: false };
    const rackHoverRef = { current: null as RackHover };
    const focusRef = { current: null as string | null };
    const hoveredRef = { current: null as string | null };
    const pointerRef = { current: restingPointer() };
    const flightRef = { current: landedMark() };
    const set = (change: Partial<LoopSettings>) => {
      pageSettings.current = { ...pageSettings.current, ...change };
      loopRef.current?.update(change);
    };
    return {
      focus,
      frames,
      taps,
      rackFocus,
      rackHover,
      rackFocusRef,
      rackHoverRef,
      focusRef,
      hoveredRef,
      pointerRef,
      flightRef,
      api: {
        flyTo: (id) => loopRef.current?.flyTo(id),
        act: (action) => loopRef.current?.act(action),
        focusRef,
        subscribeFocus: focus.add,
        hoveredRef,
        pointerRef,
        flightRef,
        subscribe: (listener) => frames.add(() => listener()),
        subscribeTap: taps.add,
        isFlying: () => loopRef.current?.isFlying() ?? false,
        setMenu: (id) => set({ menu: id }),
        setSideInset: (px) => set({ sideInset: px }),
        project: (x, y, z) => loopRef.current?.project(x, y, z) ?? { x: 0, y: 0, behind: true },
        setLook: (look) => set({ look }),
        flyToRack: () => loopRef.current?.flyToRack(),
        rackFocusRef,
        subscribeRackFocus: rackFocus.add,
        rackHoverRef,
        subscribeRackHover: rackHover.add,
        rackTop: () => loopRef.current?.rackTop() ?? null,
        spoolTop: (code) => loopRef.current?.spoolTop(code) ?? null,
      } satisfies WorkshopControl,
    };
  }, []);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return undefined;
    let failed = false;
    let confirmTimer: ReturnType<typeof setTimeout> | null = null;
    const fallBack = (error: unknown) => {
      if (failed) return;
      failed = true;
      logger.error('[workshop] сцена не работает, переходим на список:', error);
      loopRef.current?.dispose();
      loopRef.current = null;
      clearSceneStart();
      optionsRef.current.onFallback();
    };
    markSceneStart();
    const o = optionsRef.current;
    try {
      const loop = new WorkshopLoop(
        canvas,
        { views: o.views, stillScene: o.stillScene, isResting: o.isResting, onBattery: o.onBattery, reducedMotion: o.reducedMotion, rack: o.rack, ...pageSettings.current },
        {
          focus: (id) => {
            control.focusRef.current = id;
            control.focus.emit(id);
          },
          hover: (id) => {
            control.hoveredRef.current = id;
          },
          frame: (mark) => {
            control.flightRef.current = mark;
            control.frames.emit(undefined);
            confirmTimer ??= setTimeout(clearSceneStart, START_CONFIRM_MS);
          },
          tap: (id) => control.taps.emit(id),
          probe: (reading) => optionsRef.current.onProbe(reading),
          fail: fallBack,
          rackFocus: (isTarget) => {
            control.rackFocusRef.current = isTarget;
            control.rackFocus.emit(isTarget);
          },
          rackHover: (hover) => {
            control.rackHoverRef.current = hover;
            control.rackHover.emit(hover);
          },
          spoolOpen: (code) => optionsRef.current.onSpoolOpen(code),
          rackOpen: () => optionsRef.current.onRackOpen(),
          rackFailed: () => optionsRef.current.onRackFailed(),
        },
      );
      loopRef.current = loop;
      control.pointerRef.current = loop.pointer;
    } catch (error) {
      fallBack(error);
    }
    return () => {
      if (confirmTimer) clearTimeout(confirmTimer);
      loopRef.current?.dispose();
      loopRef.current = null;
      if (!failed) clearSceneStart();
    };
  }, [canvasRef, control]);

  const { views, stillScene, isResting, onBattery, reducedMotion, rack } = options;
  useEffect(() => {
    loopRef.current?.update({ views, stillScene, isResting, onBattery, reducedMotion, rack });
  }, [views, stillScene, isResting, onBattery, reducedMotion, rack]);

  return control.api;
}

/** Whether the computer runs on battery, read every minute while the page is seen. */
export function useOnBattery(): boolean {
  const [onBattery, setOnBattery] = useState(false);
  useIntervalRunner(async () => setOnBattery(await backendApi.powerOnBattery()), BATTERY_POLL_MS);
  return onBattery;
}
