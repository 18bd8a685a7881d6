// A spool seen from the front: flange, winding proportional to the fill, a
// gauge ring of the fill, greyed when written off.
import { useEffect, useState } from 'react';
import { SPOOL_CORE_RATIO, SPOOL_FILL_COLOURS, spoolWindingRadius, type SpoolLook } from '../fleet/spoolLook';

function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
}

export function SpoolPicture({ look, delayMs = 0, label, size = 160 }: { look: SpoolLook; delayMs?: number; label: string; size?: number }) {
  const [fill, setFill] = useState(delayMs > 0 && !prefersReducedMotion() ? 0 : look.fill);
  useEffect(() => {
    if (prefersReducedMotion() || delayMs === 0) {
      setFill(look.fill);
      return undefined;
    }
    const timer = setTimeout(() => setFill(look.fill), delayMs);
    return () => clearTimeout(timer);
  }, [look.fill, delayMs]);
  const flange = 60 * look.scale;
  const winding = spoolWindingRadius(fill) * 54 * look.scale;
  const hub = SPOOL_CORE_RATIO * 54 * look.scale;
  const colour = look.color ?? SPOOL_FILL_COLOURS.high;
  const gauge = 0.945 * flange;
  const circumference = 2 * Math.PI * gauge;
  return (
    <svg role="img" aria-label={label} viewBox="0 0 160 160" width={size} height={size} style={{ opacity: look.isWrittenOff ? 0.45 : 1, filter: look.isWrittenOff ? 'saturate(0.5)' : undefined }}>
      <ellipse cx="80" cy="150" rx={56 * look.scale} ry="5" fill="rgba(0,0,0,0.35)" />
      <circle cx="80" cy="78" r={flange} fill="rgba(255,255,255,0.06)" stroke="rgba(255,255,255,0.25)" />
      {!look.isEmpty && <circle cx="80" cy="78" r={winding} fill={colour} stroke={look.color ? 'rgba(0,0,0,0.25)' : SPOOL_FILL_COLOURS.low} style={{ transition: 'r 0.6s ease-out' }} />}
      <circle cx="80" cy="78" r={hub} fill="#1b1b28" stroke="rgba(255,255,255,0.3)" />
      <circle cx="80" cy="78" r={hub * 0.35} fill="#0c0c14" />
      <circle
        cx="80"
        cy="78"
        r={gauge}
        fill="none"
        stroke={look.isLow ? '#FDBA4F' : '#5C69FF'}
        strokeWidth="3"
        strokeDasharray={`${circumference * fill} ${circumference}`}
        transform="rotate(-90 80 78)"
        strokeLinecap="round"
      />
    </svg>
  );
}
