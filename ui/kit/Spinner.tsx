import type { HTMLAttributes } from 'react';
import { cn } from './cn';

const SIZE = { sm: 14, md: 20, lg: 28 } as const;
const HEXAGON = '12,3 19.794,7.5 19.794,16.5 12,21 4.206,16.5 4.206,7.5';

export interface SpinnerProps extends HTMLAttributes<HTMLSpanElement> {
  size?: keyof typeof SIZE;
  label?: string;
}

export function Spinner({ size = 'md', label = 'Loading', className, ...props }: SpinnerProps) {
  const px = SIZE[size];
  return (
    <span role="status" aria-label={label} className={cn('inline-flex', className)} {...props}>
      <svg
        width={px}
        height={px}
        viewBox="0 0 24 24"
        fill="none"
        aria-hidden="true"
        style={{ animation: 'kelvora-spinner-spin 1s linear infinite', filter: 'drop-shadow(0 0 4px rgba(91,93,255,0.35))' }}
      >
        <polygon points={HEXAGON} stroke="rgba(91,93,255,0.18)" strokeWidth={2} />
        <polygon points={HEXAGON} className="stroke-primary" strokeWidth={2} strokeDasharray="17.28 54" strokeLinecap="round" />
      </svg>
      <span className="sr-only">{label}</span>
    </span>
  );
}
