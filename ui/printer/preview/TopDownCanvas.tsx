// The print preview from above on a canvas: wheel and buttons zoom, dragging
// pans; while the view moves the cached image stands in until 150 ms after the
// last change.
import { RotateCcw, ZoomIn, ZoomOut } from 'lucide-react';
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../kit';
import { useElementSize } from '../../kit/useElementSize';
import { BUTTON_ZOOM, HOME_VIEW, TopDownPainter, wheelFactor, zoomAt, type TopDownScene, type TopView } from './topDown';

const SETTLE_MS = 150;

export function TopDownCanvas({ scene }: { scene: TopDownScene }) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const size = useElementSize(box);
  const canvas = useRef<HTMLCanvasElement>(null);
  const painter = useRef(new TopDownPainter());
  const [view, setView] = useState<TopView>(HOME_VIEW);
  const [settled, setSettled] = useState<TopView>(HOME_VIEW);
  const [visible, setVisible] = useState(0);
  const drag = useRef<{ x: number; y: number } | null>(null);

  // The images may be gone or stale after the window was hidden.
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState !== 'visible') return;
      painter.current.clear();
      setVisible((count) => count + 1);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  useEffect(() => {
    if (view === settled) return;
    const timer = setTimeout(() => setSettled(view), SETTLE_MS);
    return () => clearTimeout(timer);
  }, [view, settled]);

  // Wheel zoom around the pointer; a native listener so that the page does not scroll.
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const rect = element.getBoundingClientRect();
      setView((current) => zoomAt(current, wheelFactor(event.deltaY), event.clientX - rect.left, event.clientY - rect.top, rect.width, rect.height));
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, []);

  useEffect(() => {
    const element = canvas.current;
    if (!element || size.width === 0 || size.height === 0) return;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.round(size.width * ratio);
    const height = Math.round(size.height * ratio);
    if (element.width !== width || element.height !== height) {
      element.width = width;
      element.height = height;
    }
    const ctx = element.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    if (view !== settled && painter.current.drawMoving(ctx, size.width, size.height, scene, view)) return;
    painter.current.draw(ctx, size.width, size.height, ratio, scene, view);
  }, [scene, view, settled, size, visible]);

  const zoomBy = (factor: number) => setView((current) => zoomAt(current, factor, size.width / 2, size.height / 2, size.width, size.height));

  return (
    <div ref={box} className="absolute inset-0" data-testid="print-preview-top">
      <canvas
        ref={canvas}
        className="h-full w-full cursor-grab touch-none active:cursor-grabbing"
        onPointerDown={(event: PointerEvent<HTMLCanvasElement>) => {
          event.currentTarget.setPointerCapture(event.pointerId);
          drag.current = { x: event.clientX, y: event.clientY };
        }}
        onPointerUp={() => (drag.current = null)}
        onPointerCancel={() => (drag.current = null)}
        onPointerMove={(event: PointerEvent<HTMLCanvasElement>) => {
          const from = drag.current;
          if (!from) return;
          drag.current = { x: event.clientX, y: event.clientY };
          setView((current) => ({ ...current, panX: current.panX + event.clientX - from.x, panY: current.panY + event.clientY - from.y }));
        }}
      />
      <div className="absolute bottom-2 right-2 flex gap-1">
        <Button variant="ghost" size="icon-xs" aria-label={t('pp.zoomIn')} title={t('pp.zoomIn')} onClick={() => zoomBy(BUTTON_ZOOM)} data-testid="preview-zoom-in">
          <ZoomIn className="h-4 w-4" />
        </Button>
        <Button variant="ghost" size="icon-xs" aria-label={t('pp.zoomOut')} title={t('pp.zoomOut')} onClick={() => zoomBy(1 / BUTTON_ZOOM)} data-testid="preview-zoom-out">
          <ZoomOut className="h-4 w-4" />
        </Button>
        <Button variant="ghost" size="icon-xs" aria-label={t('pp.resetView')} title={t('pp.resetView')} onClick={() => setView(HOME_VIEW)} data-testid="preview-reset">
          <RotateCcw className="h-4 w-4" />
        </Button>
      </div>
    </div>
  );
}
