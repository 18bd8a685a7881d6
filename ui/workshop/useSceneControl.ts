// The overlays' view of the scene: frames, the pointer over the canvas and the
// camera's flight mark, read from the scene object the page holds.
import { useMemo, type RefObject } from 'react';
import type { WorkshopScene } from './scene/WorkshopScene';
import type { PrinterView } from './viewModel';
import type { FlightMark } from './tags';
import type { PointerMark } from './useHoverMenu';
import type { SceneControl } from './WorkshopOverlays';

export function useSceneControl(sceneRef: RefObject<WorkshopScene | null>, canvasRef: RefObject<HTMLCanvasElement | null>, viewsRef: RefObject<readonly PrinterView[]>) {
  return useMemo(() => {
    const listeners = new Set<() => void>();
    const pointerRef = { current: { x: 0, y: 0, movedAt: 0, inputAt: performance.now(), isInWindow: false } as PointerMark };
    const flightRef = { current: { from: 0, fromGap: 0, to: 0, progress: 1, zoom: 0 } as FlightMark };
    const stopOf = () => {
      const scene = sceneRef.current;
      const id = scene?.focused() ?? null;
      return viewsRef.current?.find((v) => v.id === id)?.stop ?? 0;
    };
    const onPointer = (event: PointerEvent) => {
      const canvas = canvasRef.current;
      if (!canvas) return;
      const r = canvas.getBoundingClientRect();
      const now = performance.now();
      pointerRef.current = { x: event.clientX - r.left, y: event.clientY - r.top, movedAt: now, inputAt: now, isInWindow: event.type !== 'pointerleave' };
    };
    const onInput = () => {
      pointerRef.current = { ...pointerRef.current, inputAt: performance.now() };
    };
    let attached: HTMLCanvasElement | null = null;
    const control: SceneControl = {
      hoveredRef: { current: null },
      pointerRef,
      flightRef,
      subscribe: (listener) => {
        const canvas = canvasRef.current;
        if (canvas && canvas !== attached) {
          attached = canvas;
          for (const type of ['pointermove', 'pointerleave']) canvas.addEventListener(type, onPointer as EventListener);
          for (const type of ['keydown', 'wheel', 'pointerdown']) window.addEventListener(type, onInput, { capture: true, passive: true });
        }
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
      setMenu: () => undefined,
      isFlying: () => sceneRef.current?.isFlying() ?? false,
      project: (x, y, z) => sceneRef.current?.project(x, y, z) ?? { x: 0, y: 0, behind: true },
      flyTo: (id) => sceneRef.current?.flyTo(id),
      act: (action) => sceneRef.current?.act(action),
    };
    const frame = () => {
      const stop = stopOf();
      const flying = sceneRef.current?.isFlying() ?? false;
      flightRef.current = { from: stop, fromGap: 0, to: stop, progress: flying ? 0.999 : 1, zoom: stop === 0 ? 0 : 1 };
      for (const listener of [...listeners]) listener();
    };
    return { control, frame };
  }, [sceneRef, canvasRef, viewsRef]);
}
