// One heater's dial: an arc with the reading, the span to the target and a
// knob to drag; the big number turns into a field to type a target.
import { animate, useAnimationFrame, useMotionValue, useSpring, useVelocity } from 'framer-motion';
import { X } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { dropRadii } from '../../kit/controls/drop';
import { MOTION, useKitReducedMotion } from '../../kit/motion';
import { isTargetReached, REACHED_COLOUR, splitTemperature } from '../../services/production/plastics';
import { accumulateAngle, dialAngle, dialLabels, dialScale, dialValueAt, DIAL_SWEEP, knobAngle, pointerAngle, signedChange, typedDialValue, type DockHeater } from '../dockModel';

const W = 320;
const H = 186;
const CX = 160;
const CY = 156;
const R = 140;
const DRAG_START_PX = 3;
const ARC_UNITS = 1000;
const DROP_CAP = 5;
/** The drop's swell (a multiple of its cap added to 1). */
const DROP_SWELL = { rest: 0, hover: 2, drag: 2.4 };
/** Angular speed in °/s at which the drop is stretched fully. */
const FULL_STRETCH_SPEED = 1000;
const KNOB_DRAG_SPRING = { type: 'spring', stiffness: 700, damping: 42, mass: 0.6 } as const;

const at = (angle: number, radius: number) => {
  const rad = (angle * Math.PI) / 180;
  return { x: CX + radius * Math.sin(rad), y: CY - radius * Math.cos(rad) };
};
const FULL_ARC = (() => {
  const from = at(-DIAL_SWEEP, R);
  const to = at(DIAL_SWEEP, R);
  return `M ${from.x} ${from.y} A ${R} ${R} 0 1 1 ${to.x} ${to.y}`;
})();
const share = (angle: number) => (angle + DIAL_SWEEP) / (2 * DIAL_SWEEP);

interface Drag {
  pointerId: number;
  startX: number;
  startY: number;
  moved: boolean;
  angle: number;
}

export interface HeaterDialProps {
  heater: DockHeater;
  label: string;
  /** The printer is busy: a confirmed target narrows the scale to ±30. */
  busy: boolean;
  /** A target sent and not yet reported. */
  pending: number | null;
  onSet: (value: number) => void;
  onClose: (fromKeyboard: boolean) => void;
}

export function HeaterDial({ heater, label, busy, pending, onSet, onClose }: HeaterDialProps) {
  const { t } = useTranslation();
  const still = useKitReducedMotion();
  const filterId = useId().replace(/:/g, '');
  const svgRef = useRef<SVGSVGElement>(null);
  const { reading, top, color } = heater;
  const confirmed = reading?.target ?? null;
  const scale = dialScale(top, confirmed, busy);
  const target = pending ?? confirmed;
  const [drag, setDrag] = useState<Drag | null>(null);
  const [typed, setTyped] = useState<string | null>(null);
  const [flash, setFlash] = useState<{ n: number; raising: boolean } | null>(null);
  const [hovered, setHovered] = useState(false);
  const dragValue = drag?.moved ? dialValueAt(drag.angle, scale) : null;
  const typedValue = typed !== null && typed !== '' ? Number(typed) : null;

  const set = (value: number) => {
    if (target !== null && value === target) return;
    setFlash((f) => ({ n: (f?.n ?? 0) + 1, raising: target === null || value > target }));
    onSet(value);
  };

  // Escape: cancels a drag, else leaves typing, else closes the dial; taken before the page sees it.
  const state = useRef({ drag, typed });
  state.current = { drag, typed };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      if (event.target instanceof Element && event.target.closest('[role=menu]')) return;
      event.stopPropagation();
      event.preventDefault();
      if (state.current.drag) setDrag(null);
      else if (state.current.typed !== null) setTyped(null);
      else onClose(true);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);

  const local = (event: ReactPointerEvent) => {
    const box = svgRef.current!.getBoundingClientRect();
    return { x: ((event.clientX - box.left) / box.width) * W, y: ((event.clientY - box.top) / box.height) * H };
  };
  const startDrag = (event: ReactPointerEvent) => {
    if (event.button !== 0 || event.ctrlKey || confirmed === null || !reading) return;
    try {
      (event.currentTarget as Element).setPointerCapture(event.pointerId);
    } catch {
      // A pointer the browser no longer tracks: the drag follows moves over the dial only.
    }
    setDrag({ pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, moved: false, angle: dialAngle(target ?? scale.min, scale) });
  };
  const moveDrag = (event: ReactPointerEvent) => {
    if (!drag || drag.pointerId !== event.pointerId) return;
    if (!drag.moved && Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < DRAG_START_PX) return;
    const p = local(event);
    const pointer = pointerAngle(p.x - CX, p.y - CY);
    setDrag({ ...drag, moved: true, angle: drag.moved ? accumulateAngle(drag.angle, pointer) : Math.max(-140, Math.min(140, pointer)) });
  };
  const endDrag = (event: ReactPointerEvent) => {
    if (!drag || drag.pointerId !== event.pointerId) return;
    setDrag(null);
    if (dragValue !== null && dragValue >= scale.min && dragValue <= scale.max) set(dragValue);
  };

  const commitTyped = (keepOpen: boolean) => {
    if (typedValue === null) {
      setTyped(null);
      return;
    }
    const value = typedDialValue(typedValue, scale);
    if (value === null) {
      if (!keepOpen) setTyped(null);
      return;
    }
    setTyped(null);
    set(value);
  };
  const onTypedKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') commitTyped(true);
    else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      const base = typedValue ?? Math.round(target ?? scale.min);
      const step = (event.shiftKey ? 10 : 1) * (event.key === 'ArrowUp' ? 1 : -1);
      setTyped(String(Math.min(scale.max, Math.max(scale.min, base + step))));
    }
  };

  const now = reading?.now ?? null;
  const nowAngle = now === null ? -DIAL_SWEEP : dialAngle(now, scale);
  const shownValue = dragValue ?? target;
  const targetAngle = drag?.moved ? knobAngle(drag.angle, scale) : shownValue === null ? null : dialAngle(shownValue, scale);
  const fillShare = share(nowAngle);
  const spanFrom = targetAngle === null ? null : Math.min(share(nowAngle), share(Math.max(-DIAL_SWEEP, Math.min(DIAL_SWEEP, targetAngle))));
  const spanTo = targetAngle === null ? null : Math.max(share(nowAngle), share(Math.max(-DIAL_SWEEP, Math.min(DIAL_SWEEP, targetAngle))));
  const warming = shownValue !== null && now !== null && shownValue > now;
  const showsSpan = spanFrom !== null && spanTo !== null && spanTo > spanFrom && (warming || drag?.moved || typed !== null);
  const knob = targetAngle === null ? null : at(targetAngle, R);
  const dragging = !!drag?.moved;

  // The knob springs to its angle; the drop trails it, stretching with its angular speed.
  const knobAt = targetAngle ?? -DIAL_SWEEP;
  const angle = useMotionValue(knobAt);
  const trail = useSpring(angle, MOTION.sliderTrail);
  const trailVelocity = useVelocity(trail);
  const swellTarget = useMotionValue(DROP_SWELL.rest);
  const swell = useSpring(swellTarget, MOTION.sliderSwell);
  const swellVelocity = useVelocity(swell);
  const knobRef = useRef<SVGCircleElement>(null);
  const armRef = useRef<SVGLineElement>(null);
  const dropRef = useRef<SVGEllipseElement>(null);
  useEffect(() => {
    if (still) {
      angle.jump(knobAt);
      return;
    }
    const controls = animate(angle, knobAt, dragging ? KNOB_DRAG_SPRING : MOTION.sliderSettle);
    return () => controls.stop();
  }, [knobAt, dragging, still, angle]);
  useEffect(() => {
    swellTarget.set(dragging ? DROP_SWELL.drag : hovered ? DROP_SWELL.hover : DROP_SWELL.rest);
  }, [dragging, hovered, swellTarget]);
  const shownKnob = at(angle.get(), R);
  useAnimationFrame((time) => {
    const p = at(angle.get(), R);
    knobRef.current?.setAttribute('cx', String(p.x));
    knobRef.current?.setAttribute('cy', String(p.y));
    armRef.current?.setAttribute('x2', String(p.x));
    armRef.current?.setAttribute('y2', String(p.y));
    const drop = dropRef.current;
    if (!drop) return;
    const dropAngle = still ? angle.get() : trail.get();
    const q = at(dropAngle, R);
    const motion = still ? null : { pace: trailVelocity.get() / FULL_STRETCH_SPEED, swellVelocity: swellVelocity.get(), swellTarget: swellTarget.get(), seconds: time / 1000 };
    const { rx, ry } = dropRadii(DROP_CAP, still ? swellTarget.get() : swell.get(), motion);
    drop.setAttribute('cx', String(q.x));
    drop.setAttribute('cy', String(q.y));
    drop.setAttribute('rx', String(rx));
    drop.setAttribute('ry', String(ry));
    drop.setAttribute('transform', `rotate(${dropAngle} ${q.x} ${q.y})`);
  });
  const hover = { onPointerEnter: () => setHovered(true), onPointerLeave: () => setHovered(false) };
  const transition = still || drag ? 'none' : 'stroke-dashoffset 0.5s cubic-bezier(.25,.1,.25,1), stroke-dasharray 0.5s cubic-bezier(.25,.1,.25,1)';
  const outside = typedValue !== null && (typedValue < scale.min || typedValue > scale.max);
  const { whole, tenths } = splitTemperature(now ?? Number.NaN);

  let under: { text: string; color?: string };
  if (typed !== null)
    under =
      typedValue !== null && !outside && target !== null
        ? { text: signedChange(typedValue - target) }
        : { text: `${scale.min}–${scale.max}`, color: outside ? 'var(--color-out-of-range)' : undefined };
  else if (dragValue !== null) under = { text: target === null ? '' : signedChange(dragValue - target) };
  else if (target === null) under = { text: '—' };
  else if (target === 0) under = { text: t('pp.dialOff') };
  else if (now !== null && isTargetReached(now, target)) under = { text: `✓ ${Math.round(target)}`, color: REACHED_COLOUR };
  else under = { text: `→ ${Math.round(target)}` };

  return (
    <div className="relative" data-testid={`dial-${heater.object}`} data-windowed={scale.windowed}>
      <div className="pointer-events-none absolute left-0 right-0 top-0 flex items-center justify-between text-xs">
        <span className="flex items-center gap-1.5">
          <span className="h-2 w-2 rounded-full" style={{ background: color }} />
          {label}
          {scale.windowed && <span className="rounded-full bg-white/10 px-1.5 text-[10px] text-muted-foreground">±30°</span>}
        </span>
        <button
          className="pointer-events-auto rounded-full p-1 text-muted-foreground hover:bg-white/10"
          aria-label={t('pp.dialClose')}
          data-testid="dial-close"
          onClick={(e) => onClose(e.detail === 0)}
        >
          <X className="h-3.5 w-3.5" />
        </button>
      </div>
      <svg
        ref={svgRef}
        data-testid="dial-arc"
        viewBox={`0 0 ${W} ${H}`}
        className="block w-full touch-none select-none"
        onPointerMove={moveDrag}
        onPointerUp={endDrag}
        onPointerCancel={() => setDrag(null)}
      >
        <defs>
          <filter id={`goo-${filterId}`}>
            <feGaussianBlur in="SourceGraphic" stdDeviation="3.5" result="blur" />
            <feColorMatrix in="blur" mode="matrix" values="1 0 0 0 0  0 1 0 0 0  0 0 1 0 0  0 0 0 18 -8" result="goo" />
            <feComposite in="SourceGraphic" in2="goo" operator="atop" />
          </filter>
          <radialGradient id={`glow-${filterId}`}>
            <stop offset="0%" stopColor={flash?.raising === false ? 'rgba(37,99,235,.55)' : 'rgba(255,190,90,.5)'} />
            <stop offset="100%" stopColor="rgba(0,0,0,0)" />
          </radialGradient>
        </defs>
        <path d={FULL_ARC} fill="none" stroke="rgba(255,255,255,0.08)" strokeWidth={10} strokeLinecap="round" />
        <path d={FULL_ARC} fill="none" stroke="transparent" strokeWidth={34} className="cursor-grab" onPointerDown={startDrag} {...hover} data-testid="dial-ring" />
        {dialLabels(scale, top).map((value) => {
          const angle = dialAngle(value, scale);
          const outer = at(angle, 129);
          const inner = at(angle, 121);
          const textAt = at(angle, 108);
          return (
            <g key={value}>
              <line x1={outer.x} y1={outer.y} x2={inner.x} y2={inner.y} stroke="rgba(255,255,255,0.3)" strokeWidth={1.5} />
              <text x={textAt.x} y={textAt.y} textAnchor="middle" dominantBaseline="middle" fontSize={10} fill="rgba(255,255,255,0.45)">
                {value}
              </text>
            </g>
          );
        })}
        <g filter={still ? undefined : `url(#goo-${filterId})`} pointerEvents="none">
          {R * ((fillShare * 2 * DIAL_SWEEP * Math.PI) / 180) > 2 && (
            <path
              d={FULL_ARC}
              fill="none"
              stroke={color}
              strokeWidth={10}
              strokeLinecap="round"
              pathLength={ARC_UNITS}
              strokeDasharray={ARC_UNITS}
              strokeDashoffset={ARC_UNITS * (1 - fillShare)}
              style={{ transition }}
              data-testid="dial-fill"
            />
          )}
          {showsSpan && (
            <path
              d={FULL_ARC}
              fill="none"
              stroke={warming ? 'rgba(255,170,80,0.55)' : 'rgba(10,14,40,0.85)'}
              strokeWidth={10}
              pathLength={ARC_UNITS}
              strokeDasharray={`0 ${ARC_UNITS * spanFrom!} ${ARC_UNITS * (spanTo! - spanFrom!)} ${ARC_UNITS}`}
              style={{ transition }}
            />
          )}
          {knob && <ellipse ref={dropRef} cx={shownKnob.x} cy={shownKnob.y} rx={DROP_CAP} ry={DROP_CAP} fill={color} data-testid="dial-drop" />}
        </g>
        {knob && flash && <circle key={flash.n} cx={knob.x} cy={knob.y} r={30} fill={`url(#glow-${filterId})`} className="workshop-dial-glow" pointerEvents="none" />}
        {knob && (
          <>
            <line ref={armRef} x1={CX} y1={CY} x2={shownKnob.x} y2={shownKnob.y} stroke="rgba(255,255,255,0.12)" strokeWidth={1} pointerEvents="none" />
            <circle
              ref={knobRef}
              cx={shownKnob.x}
              cy={shownKnob.y}
              r={12}
              stroke="white"
              strokeWidth={3}
              className="cursor-grab fill-workshop-panel"
              onPointerDown={startDrag}
              {...hover}
              data-testid="dial-knob"
            />
          </>
        )}
      </svg>
      <div className="pointer-events-none absolute inset-x-0 top-[62px] flex flex-col items-center">
        {typed !== null ? (
          <input
            autoFocus
            inputMode="numeric"
            aria-label={t('workshop.dock.setTarget', { name: label })}
            data-testid={`dial-input-${heater.object}`}
            className="pointer-events-auto w-[120px] rounded-lg bg-white/10 text-center text-[40px] leading-[48px] tabular-nums outline-none"
            value={typed}
            onChange={(e) => setTyped(e.target.value.replace(/\D/g, '').slice(0, 4))}
            onKeyDown={onTypedKey}
            onBlur={() => commitTyped(false)}
          />
        ) : (
          <button
            className="pointer-events-auto text-[48px] leading-[48px] tabular-nums disabled:opacity-50"
            disabled={!reading}
            data-testid={`dial-number-${heater.object}`}
            onClick={() => setTyped(String(Math.round(target ?? 0)))}
          >
            {dragValue !== null ? (dragValue === 0 ? t('pp.dialOff') : dragValue) : whole}
            {dragValue === null && tenths !== null && <span className="text-[24px] text-muted-foreground">.{tenths}</span>}
          </button>
        )}
        <span className="mt-1 text-sm tabular-nums" style={{ color: under.color }} data-testid="dial-under">
          {under.text}
        </span>
      </div>
      <input
        type="range"
        className="sr-only"
        aria-label={t('workshop.dock.setTarget', { name: label })}
        min={scale.min}
        max={scale.max}
        step={scale.step}
        value={Math.min(scale.max, Math.max(scale.min, target ?? scale.min))}
        disabled={confirmed === null}
        onKeyDown={(e) => {
          if (['Home', 'End', 'PageUp', 'PageDown'].includes(e.key)) e.preventDefault();
        }}
        onChange={(e) => set(Number(e.target.value))}
      />
    </div>
  );
}
