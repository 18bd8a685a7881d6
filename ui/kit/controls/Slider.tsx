// The value slider: steps, rubber-band ends, detents, and a liquid fill that follows the knob.
// Drawing runs through motion values; only gesture, hover and focus changes re-render.
import { animate, useAnimationFrame, useMotionValue, useSpring, useVelocity } from 'framer-motion';
import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type PointerEventHandler,
} from 'react';
import { cn } from '../cn';
import { dropRadii, type DropMotion } from './drop';
import { MOTION, useKitReducedMotion } from '../motion';
import { clampToRange, elasticPosition, normaliseRange, RUBBER_LIMIT_PX, snap, toPosition, valueAtPointer, valueForKey } from './sliderMath';

const SIZES = {
  default: { track: 10, cap: 5, knob: 24, hit: 44, blur: 3.5, margin: 64 },
  lg: { track: 18, cap: 9, knob: 44, hit: 64, blur: 6.3, margin: 112 },
} as const;

const DRAG_THRESHOLD = 6;
const TAP_PULSE_MS = 220;
const FILL_HIDDEN_BELOW = 2;
const SWELL = { rest: 0, hover: 2.4, drag: 2.8 };
/** Knob speed in px/s at which the drop is stretched fully. */
const FULL_STRETCH_SPEED = 1080;
const GOO_MATRIX = '1 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 18 -8';

export interface SliderProps {
  value?: number[];
  defaultValue?: number[];
  onValueChange?: (value: number[]) => void;
  onValueCommit?: (value: number[]) => void;
  min?: number;
  max?: number;
  step?: number;
  disabled?: boolean;
  size?: keyof typeof SIZES;
  name?: string;
  id?: string;
  className?: string;
  'aria-label'?: string;
  'aria-labelledby'?: string;
  'aria-describedby'?: string;
  'aria-valuetext'?: string;
  onPointerDown?: PointerEventHandler<HTMLDivElement>;
  onPointerMove?: PointerEventHandler<HTMLDivElement>;
  onPointerUp?: PointerEventHandler<HTMLDivElement>;
}

interface Gesture {
  pointerId: number;
  pointerType: string;
  left: number;
  width: number;
  grab: number;
  startX: number;
  startY: number;
  startValue: number;
  last: number;
  dragging: boolean;
}

export function Slider({
  value,
  defaultValue,
  onValueChange,
  onValueCommit,
  min = 0,
  max = 100,
  step = 1,
  disabled = false,
  size = 'default',
  name,
  id,
  className,
  onPointerDown,
  onPointerMove,
  onPointerUp,
  ...aria
}: SliderProps) {
  const range = useMemo(() => normaliseRange(min, max, step), [min, max, step]);
  const geometry = SIZES[size];
  const reduced = useKitReducedMotion();
  const filterId = `slider-goo-${useId().replace(/:/g, '')}`;

  const [held, setHeld] = useState(() => clampToRange(defaultValue?.[0] ?? range.min, range));
  const shown = value !== undefined ? clampToRange(value[0] ?? range.min, range) : held;
  const [dragging, setDragging] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [focusRing, setFocusRing] = useState(false);
  const [tapPulse, setTapPulse] = useState(false);

  const rootRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const knobRef = useRef<HTMLDivElement>(null);
  const fillRef = useRef<SVGRectElement>(null);
  const dropRef = useRef<SVGEllipseElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const reported = useRef(shown);
  const width = useRef(0);
  const [trackWidth, setTrackWidth] = useState(0);
  const measured = trackWidth > 0;

  const position = useMotionValue(toPosition(shown, range));
  const offset = useMotionValue(0);
  const trail = useSpring(position, MOTION.sliderTrail);
  const trailVelocity = useVelocity(trail);
  const swellTarget = useMotionValue(SWELL.rest);
  const swell = useSpring(swellTarget, MOTION.sliderSwell);
  const swellVelocity = useVelocity(swell);

  reported.current = gesture.current?.dragging ? reported.current : shown;

  const report = useCallback(
    (next: number, commit: boolean) => {
      if (value === undefined) setHeld(next);
      reported.current = next;
      onValueChange?.([next]);
      if (commit) onValueCommit?.([next]);
    },
    [value, onValueChange, onValueCommit],
  );

  const usable = () => Math.max(1, width.current - 2 * geometry.cap);
  const centreOf = (pos: number) => geometry.cap + (pos / 1000) * usable();

  // Follow the value while no drag runs.
  useEffect(() => {
    if (gesture.current?.dragging) return;
    const target = toPosition(shown, range);
    if (reduced) {
      position.set(target);
      return;
    }
    const controls = animate(position, target, MOTION.sliderSettle);
    return () => controls.stop();
  }, [shown, range, reduced, position]);

  useEffect(() => {
    swellTarget.set(dragging || tapPulse ? SWELL.drag : hovered || focusRing ? SWELL.hover : SWELL.rest);
  }, [dragging, tapPulse, hovered, focusRing, swellTarget]);

  useLayoutEffect(() => {
    const root = rootRef.current;
    if (!root) return;
    const measure = () => {
      const next = root.getBoundingClientRect().width;
      if (next !== width.current) {
        width.current = next;
        setTrackWidth(next);
      }
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(root);
    return () => observer.disconnect();
  }, []);

  useAnimationFrame((time) => {
    if (!width.current) return;
    const knobCentre = centreOf(position.get() + offset.get());
    const knob = knobRef.current;
    if (knob) knob.style.transform = `translateX(${knobCentre - geometry.knob / 2}px) translateY(-50%)`;
    const fill = fillRef.current;
    if (fill) {
      fill.setAttribute('width', String(Math.max(0, knobCentre)));
      fill.style.opacity = knobCentre < FILL_HIDDEN_BELOW ? '0' : '1';
    }
    const drop = dropRef.current;
    if (!drop) return;
    const s = swell.get();
    let motion: DropMotion | null = null;
    let dropCentre = knobCentre;
    if (!reduced) {
      dropCentre = centreOf(trail.get() + offset.get());
      const speed = Math.abs(trailVelocity.get()) * (usable() / 1000);
      motion = { pace: speed / FULL_STRETCH_SPEED, swellVelocity: swellVelocity.get(), swellTarget: swellTarget.get(), seconds: time / 1000 };
    }
    const { rx, ry } = dropRadii(geometry.cap, s, motion);
    drop.setAttribute('cx', String(dropCentre));
    drop.setAttribute('rx', String(rx));
    drop.setAttribute('ry', String(ry));
  });

  const limitInValue = () => (RUBBER_LIMIT_PX / usable()) * (range.max - range.min);

  const update = (clientX: number) => {
    const g = gesture.current;
    if (!g) return;
    const raw = valueAtPointer(clientX, g.left, g.grab, geometry.cap, g.width, range);
    position.set(toPosition(elasticPosition(raw, range, limitInValue()), range));
    const next = snap(raw, range);
    if (next !== reported.current) report(next, false);
    g.last = reported.current;
  };

  const startDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g) return;
    g.dragging = true;
    rootRef.current?.setPointerCapture?.(event.pointerId);
    setDragging(true);
    if (!reduced) {
      const raw = valueAtPointer(event.clientX, g.left, g.grab, geometry.cap, g.width, range);
      const elastic = toPosition(elasticPosition(raw, range, limitInValue()), range);
      offset.set(position.get() + offset.get() - elastic);
      animate(offset, 0, MOTION.sliderSettle);
    }
    update(event.clientX);
  };

  const endDrag = (cancelled: boolean, pointerId?: number) => {
    const g = gesture.current;
    gesture.current = null;
    if (!g) return;
    if (pointerId !== undefined && rootRef.current?.hasPointerCapture?.(pointerId)) rootRef.current.releasePointerCapture(pointerId);
    offset.set(0);
    setDragging(false);
    if (!g.dragging) return;
    const final = cancelled ? g.startValue : snap(reported.current, range);
    if (final !== reported.current) report(final, false);
    if (!cancelled && final !== g.startValue) onValueCommit?.([final]);
    const target = toPosition(final, range);
    if (reduced) position.set(target);
    else animate(position, target, MOTION.sliderSettle);
  };

  const handlePointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    onPointerDown?.(event);
    if (event.defaultPrevented || disabled || gesture.current || event.button !== 0) return;
    const root = rootRef.current;
    if (!root) return;
    const rect = root.getBoundingClientRect();
    width.current = rect.width;
    const knob = knobRef.current?.getBoundingClientRect();
    const onKnob = knob ? event.clientX >= knob.left && event.clientX <= knob.right : false;
    gesture.current = {
      pointerId: event.pointerId,
      pointerType: event.pointerType,
      left: rect.left,
      width: rect.width,
      grab: onKnob && knob ? event.clientX - (knob.left + knob.width / 2) : 0,
      startX: event.clientX,
      startY: event.clientY,
      startValue: shown,
      last: shown,
      dragging: false,
    };
    if (event.pointerType !== 'touch') {
      event.preventDefault();
      inputRef.current?.focus({ preventScroll: true });
      startDrag(event);
    } else if (onKnob) {
      startDrag(event);
    }
  };

  const handlePointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    onPointerMove?.(event);
    const g = gesture.current;
    if (!g || event.pointerId !== g.pointerId) return;
    if (g.dragging) {
      update(event.clientX);
      return;
    }
    const dx = Math.abs(event.clientX - g.startX);
    const dy = Math.abs(event.clientY - g.startY);
    if (dy > DRAG_THRESHOLD && dy >= dx) gesture.current = null;
    else if (dx > DRAG_THRESHOLD) startDrag(event);
  };

  const handlePointerUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    onPointerUp?.(event);
    const g = gesture.current;
    if (!g || event.pointerId !== g.pointerId) return;
    if (g.dragging) {
      update(event.clientX);
      endDrag(false, event.pointerId);
      if (event.pointerType === 'mouse') {
        const knob = knobRef.current?.getBoundingClientRect();
        setHovered(Boolean(knob && event.clientX >= knob.left && event.clientX <= knob.right));
      }
      return;
    }
    gesture.current = null;
    const tapped = snap(valueAtPointer(event.clientX, g.left, 0, geometry.cap, g.width, range), range);
    setTapPulse(true);
    if (tapped !== shown) report(tapped, true);
  };

  useEffect(() => {
    if (disabled && gesture.current) endDrag(true, gesture.current.pointerId);
  });

  // The pulse ends on its own; unmounting cancels the pending end.
  useEffect(() => {
    if (!tapPulse) return;
    const timer = window.setTimeout(() => setTapPulse(false), TAP_PULSE_MS);
    return () => window.clearTimeout(timer);
  }, [tapPulse]);

  const handleKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      if (gesture.current?.dragging) {
        event.preventDefault();
        endDrag(true, gesture.current.pointerId);
      }
      return;
    }
    const next = valueForKey(event.key, event.shiftKey, shown, range);
    if (next === null) return;
    event.preventDefault();
    setFocusRing(true);
    if (gesture.current || next === shown) return;
    report(next, true);
  };

  const startPercent = (toPosition(shown, range) / 10).toFixed(3);
  return (
    <div
      ref={rootRef}
      className={cn(
        'relative w-full touch-pan-y select-none',
        size === 'lg' ? 'h-16' : 'h-6 pointer-coarse:min-h-11',
        disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer',
        className,
      )}
      data-orientation="horizontal"
      data-dragging={dragging ? '' : undefined}
      data-disabled={disabled ? '' : undefined}
      onPointerDown={handlePointerDown}
      onPointerMove={handlePointerMove}
      onPointerUp={handlePointerUp}
      onPointerCancel={(e) => gesture.current && endDrag(true, e.pointerId)}
      onLostPointerCapture={() => gesture.current?.dragging && endDrag(true)}
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <div className="absolute inset-x-0 rounded-full border border-gray-300/20 bg-gray-300/10" style={{ top: `calc(50% - ${geometry.track / 2}px)`, height: geometry.track }} />
      <svg className="pointer-events-none absolute inset-x-0 top-1/2 h-0 w-full overflow-visible" aria-hidden="true">
        <defs>
          <filter id={filterId} filterUnits="userSpaceOnUse" x={-geometry.margin} y={-geometry.margin} width={trackWidth + geometry.margin * 2} height={geometry.margin * 2}>
            <feGaussianBlur in="SourceGraphic" stdDeviation={geometry.blur} result="blur" />
            <feColorMatrix in="blur" mode="matrix" values={GOO_MATRIX} result="goo" />
            <feComposite in="SourceGraphic" in2="goo" operator="atop" />
          </filter>
        </defs>
        <g filter={`url(#${filterId})`} fill="var(--color-primary)">
          <rect ref={fillRef} data-slider-fill="" x={0} y={-geometry.track / 2} height={geometry.track} rx={geometry.cap} width={measured ? undefined : `${startPercent}%`} />
          <ellipse ref={dropRef} data-slider-drop="" cy={0} rx={geometry.cap} ry={geometry.cap} />
        </g>
      </svg>
      <div
        ref={knobRef}
        data-slider-thumb=""
        className={cn(
          'pointer-events-none absolute top-1/2 rounded-full border-2 border-primary bg-white shadow-[0_0_12px_rgba(91,93,255,0.5)] transition-[scale] duration-150',
          (hovered || dragging) && 'scale-110',
          focusRing && 'ring-2 ring-ring ring-offset-2 ring-offset-background',
        )}
        style={{
          width: geometry.knob,
          height: geometry.knob,
          left: measured ? 0 : `calc(${startPercent}% - ${geometry.knob / 2}px)`,
          transform: measured ? undefined : 'translateY(-50%)',
        }}
      />
      <input
        ref={inputRef}
        type="range"
        className="sr-only"
        name={name}
        id={id}
        min={range.min}
        max={range.max}
        step={range.step}
        value={shown}
        disabled={disabled}
        onKeyDown={handleKeyDown}
        onBlur={() => setFocusRing(false)}
        onChange={(e) => {
          if (gesture.current) return;
          const next = snap(Number(e.target.value), range);
          if (next !== shown) report(next, true);
        }}
        {...aria}
      />
    </div>
  );
}
