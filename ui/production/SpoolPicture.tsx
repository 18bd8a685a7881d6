// A spool seen from the front at a slant: its winding shows how full it is,
// a gauge ring on the flange shows the same, greyed when written off. Where
// motion is allowed the fill eases in, the pointer tilts it and sets it spinning.
import { useEffect, useId, useRef, useState, type PointerEvent } from 'react';
import type { SpoolLook } from '../services/printers/spoolLook';
import { useKitReducedMotion } from '../kit';
import { spoolPaths, spoolShades } from './spoolDrawing';
import { enterSpin, kickSpin, pointerAim, poseSettled, restAim, restPose, settle, stepPose, type SpoolAim, type SpoolPose } from './spoolMotion';

export function SpoolPicture({ look, delayMs = 0, label, size = 160 }: { look: SpoolLook; delayMs?: number; label: string; size?: number }) {
  const motion = !useKitReducedMotion();
  const [pose, setPose] = useState<SpoolPose>(() => restPose(motion && delayMs > 0 ? 0 : look.fill));
  const live = useRef({ pose, aim: restAim(look.fill), frame: 0, last: 0, waiting: motion && delayMs > 0 });
  const hatchId = useId();

  const animate = () => {
    const state = live.current;
    if (state.frame !== 0 || state.waiting) return;
    state.last = performance.now();
    const tick = (time: number) => {
      const next = stepPose(state.pose, state.aim, (time - state.last) / 1000);
      state.last = time;
      const done = poseSettled(next, state.aim);
      state.pose = done ? settle(next, state.aim) : next;
      setPose(state.pose);
      state.frame = done ? 0 : requestAnimationFrame(tick);
    };
    state.frame = requestAnimationFrame(tick);
  };
  const aimAt = (aim: SpoolAim, change: (pose: SpoolPose) => SpoolPose = (p) => p) => {
    const state = live.current;
    state.aim = aim;
    state.pose = change(state.pose);
    animate();
  };

  useEffect(() => {
    const state = live.current;
    if (!motion) {
      cancelAnimationFrame(state.frame);
      Object.assign(state, { frame: 0, waiting: false, aim: restAim(look.fill), pose: restPose(look.fill) });
      setPose(state.pose);
      return undefined;
    }
    state.aim = { ...state.aim, fill: look.fill };
    if (!state.waiting) {
      animate();
      return undefined;
    }
    const timer = setTimeout(() => {
      state.waiting = false;
      animate();
    }, delayMs);
    return () => clearTimeout(timer);
  }, [look.fill, motion, delayMs]); // `animate` reads only the ref

  useEffect(
    () => () => {
      cancelAnimationFrame(live.current.frame);
      live.current.frame = 0;
    },
    [],
  );

  const pointer = (event: PointerEvent<SVGSVGElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    const x = ((event.clientX - box.left) / box.width) * 2 - 1;
    const y = ((event.clientY - box.top) / box.height) * 2 - 1;
    aimAt(pointerAim(look.fill, x, y), (p) => kickSpin(p, event.movementX));
  };
  const handlers = motion
    ? {
        onPointerEnter: () => aimAt(live.current.aim, enterSpin),
        onPointerMove: pointer,
        onPointerLeave: () => aimAt(restAim(look.fill)),
      }
    : {};

  const paths = spoolPaths(pose, look.scale);
  const shades = spoolShades(look.color);
  return (
    <svg
      role="img"
      aria-label={label}
      viewBox="0 0 160 160"
      width={size}
      height={size}
      style={{ opacity: look.isWrittenOff ? 0.45 : 1, filter: look.isWrittenOff ? 'saturate(0.5)' : undefined }}
      {...handlers}
    >
      <defs>
        <pattern id={hatchId} width="5" height="5" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
          <line x1="0" y1="0" x2="0" y2="5" stroke={shades.lines} strokeOpacity="0.45" strokeWidth="1.6" />
        </pattern>
      </defs>
      <ellipse {...paths.shadow} fill="rgba(0,0,0,0.35)" />
      <path d={paths.backFlange} fillRule="evenodd" fill="rgba(255,255,255,0.07)" stroke="rgba(255,255,255,0.22)" strokeWidth="0.8" />
      {paths.rings.map((d, i) => (
        <path key={i} d={d} fill={shades.body} stroke={shades.edge} strokeWidth="0.6" />
      ))}
      {shades.hatch && paths.rings.length > 0 && <path d={paths.rings[paths.rings.length - 1]} fill={`url(#${hatchId})`} />}
      {paths.threads.map((d, i) => (
        <path key={i} d={d} stroke={shades.lines} strokeOpacity="0.5" strokeWidth="0.7" fill="none" />
      ))}
      <path d={paths.hub} className="fill-spool-hub" stroke="rgba(255,255,255,0.3)" strokeWidth="0.8" />
      <path d={paths.bore} className="fill-spool-bore" />
      <path d={paths.frontFlange} fillRule="evenodd" fill="rgba(255,255,255,0.08)" stroke="rgba(255,255,255,0.32)" strokeWidth="0.9" />
      <path d={paths.gaugeTrack} fill="none" stroke="rgba(255,255,255,0.12)" strokeWidth="2.4" />
      {paths.gaugeArc && (
        <path
          d={paths.gaugeArc}
          fill="none"
          className={look.isLow ? 'stroke-accent-amber' : 'stroke-spool-edge'}
          strokeWidth="2.6"
          strokeLinecap="round"
          data-testid="spool-gauge"
        />
      )}
      {paths.tail && <path d={paths.tail} fill="none" stroke={shades.body} strokeWidth="1.8" strokeLinecap="round" />}
    </svg>
  );
}
