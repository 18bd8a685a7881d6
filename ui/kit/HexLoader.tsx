import { animate, motion, useAnimationFrame, useMotionValue } from 'framer-motion';
import { useEffect, useRef, type SVGProps } from 'react';

const CYCLE = { draw: 380, hold: 500, erase: 320, rest: 300 } as const;
const DRAW_END = 6 * CYCLE.draw;
const HOLD_END = DRAW_END + CYCLE.hold;
const ERASE_END = HOLD_END + 6 * CYCLE.erase;
export const HEX_CYCLE_MS = ERASE_END + CYCLE.rest;

export interface HexSegment {
  /** Share of the segment drawn, 0..1. */
  from: number;
  to: number;
}

const easeOut = (t: number) => 1 - (1 - t) ** 3;
const easeIn = (t: number) => t ** 3;
const clamp01 = (t: number) => Math.min(1, Math.max(0, t));

/** Which part of each of the six edges is drawn at time t of the cycle. */
export function hexSegmentsAt(t: number): HexSegment[] {
  const time = ((t % HEX_CYCLE_MS) + HEX_CYCLE_MS) % HEX_CYCLE_MS;
  return Array.from({ length: 6 }, (_, i) => {
    if (time < DRAW_END) return { from: 0, to: easeOut(clamp01((time - i * CYCLE.draw) / CYCLE.draw)) };
    if (time < HOLD_END) return { from: 0, to: 1 };
    if (time < ERASE_END) return { from: easeIn(clamp01((time - HOLD_END - i * CYCLE.erase) / CYCLE.erase)), to: 1 };
    return { from: 1, to: 1 };
  });
}

/** A vertex is lit while the edge leaving it shows, or the edge arriving at it is whole. */
export function litVertices(segments: HexSegment[]): boolean[] {
  return segments.map((own, i) => {
    const arriving = segments[(i + 5) % 6];
    const ownShows = own.to > 0 && own.from < 1;
    const arrivingWhole = arriving.to >= 1 && arriving.from <= 0;
    return ownShows || arrivingWhole;
  });
}

export interface HexLoaderProps {
  message?: string;
  size?: number;
}

export function HexLoader({ message, size = 160 }: HexLoaderProps) {
  const c = size / 2;
  const r = 0.42 * size;
  const points = Array.from({ length: 6 }, (_, i) => {
    const angle = ((-90 + 60 * i) * Math.PI) / 180;
    return [c + r * Math.cos(angle), c + r * Math.sin(angle)] as const;
  });
  const edgeRefs = useRef<(SVGLineElement | null)[]>([]);
  const dotRefs = useRef<(SVGCircleElement | null)[]>([]);
  const breathe = useMotionValue(1);
  const discScale = useMotionValue(0);

  useEffect(() => {
    const controls = animate(discScale, 1, { type: 'spring', stiffness: 300, damping: 20, delay: 0.15 });
    return () => controls.stop();
  }, [discScale]);

  useAnimationFrame((t) => {
    const segments = hexSegmentsAt(t);
    const lit = litVertices(segments);
    segments.forEach((segment, i) => {
      const line = edgeRefs.current[i];
      if (!line) return;
      const [ax, ay] = points[i];
      const [bx, by] = points[(i + 1) % 6];
      line.setAttribute('x1', String(ax + (bx - ax) * segment.from));
      line.setAttribute('y1', String(ay + (by - ay) * segment.from));
      line.setAttribute('x2', String(ax + (bx - ax) * segment.to));
      line.setAttribute('y2', String(ay + (by - ay) * segment.to));
      line.style.opacity = segment.to > segment.from ? '1' : '0';
    });
    lit.forEach((on, i) => {
      const dot = dotRefs.current[i];
      if (!dot) return;
      dot.setAttribute('r', on ? '4' : '2.5');
      dot.style.fill = on ? 'var(--color-primary)' : 'rgba(255,255,255,0.25)';
      dot.style.opacity = on ? '1' : '0.4';
    });
    breathe.set(1 + 0.04 * Math.sin((t / 1500) * Math.PI));
  });

  const outline = points.map(([x, y]) => `${x},${y}`).join(' ');
  const disc = 0.34 * size;
  return (
    <div className="flex flex-col items-center gap-4" role="status">
      <div className="relative" style={{ width: size, height: size }}>
        <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
          <polygon points={outline} fill="none" stroke="rgba(255,255,255,0.08)" strokeWidth={2} />
          {points.map((_, i) => (
            <line key={`e${i}`} ref={(el) => void (edgeRefs.current[i] = el)} className="stroke-primary" strokeWidth={3} strokeLinecap="round" />
          ))}
          {points.map(([x, y], i) => (
            <circle key={`v${i}`} ref={(el) => void (dotRefs.current[i] = el)} cx={x} cy={y} r={2.5} />
          ))}
        </svg>
        <motion.div
          className="absolute flex items-center justify-center rounded-full"
          style={{
            width: disc,
            height: disc,
            left: c - disc / 2,
            top: c - disc / 2,
            background: 'var(--color-primary)',
            boxShadow: '0 0 24px rgba(91,93,255,0.6)',
            scale: discScale,
          }}
        >
          <motion.div style={{ scale: breathe }}>
            <ProductMark width={disc * 0.55} height={disc * 0.55} />
          </motion.div>
        </motion.div>
      </div>
      {message && (
        <motion.p className="font-mono text-[13px] text-white/40" initial={{ opacity: 0 }} animate={{ opacity: 1 }} transition={{ delay: 0.3 }}>
          {message}
        </motion.p>
      )}
    </div>
  );
}

/** The product mark: a hexagonal nut around a print nozzle. */
function ProductMark(props: SVGProps<SVGSVGElement>) {
  return (
    <svg viewBox="0 0 24 24" fill="none" className="stroke-white" strokeWidth={2} strokeLinejoin="round" {...props}>
      <path d="M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9z" />
      <path d="M9 9h6l-1.5 4h-3z" />
      <path d="M12 13v3" strokeLinecap="round" />
    </svg>
  );
}
