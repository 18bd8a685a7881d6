// The product's own icons, drawn in a 24-unit box in the current colour.
import type { ReactNode } from 'react';

export interface IconProps {
  size?: number;
  color?: string;
  className?: string;
}

function icon(children: ReactNode, defaultSize = 24, strokeWidth = 2) {
  return function Icon({ size = defaultSize, color, className }: IconProps) {
    return (
      <svg
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        style={color === undefined ? undefined : { color }}
        strokeWidth={strokeWidth}
        strokeLinecap="round"
        strokeLinejoin="round"
        className={className}
        aria-hidden="true"
      >
        {children}
      </svg>
    );
  };
}

export const PrinterIcon = icon(
  <>
    <rect x={4} y={2} width={16} height={20} rx={2} />
    <rect x={7} y={5} width={10} height={10} rx={1} />
    <path d="M12 5.5v3" />
    <line x1={8} y1={13} x2={16} y2={13} />
    <line x1={9} y1={19} x2={12} y2={19} />
    <circle cx={15} cy={19} r={0.75} />
  </>,
  24,
  1.5,
);
export const PlusIcon = icon(<path d="M12 5v14M5 12h14" />);
export const RefreshIcon = icon(<path d="M3 12a9 9 0 019-9 9.75 9.75 0 016.74 2.74L21 8M3 3v5h5M21 12a9 9 0 01-9 9 9.75 9.75 0 01-6.74-2.74L3 16M21 21v-5h-5" />);
export const LockIcon = icon(
  <>
    <rect x={3} y={11} width={18} height={11} rx={2} />
    <path d="M7 11V7a5 5 0 0110 0v4" />
  </>,
);
export const CloseIcon = icon(<path d="M18 6L6 18M6 6l12 12" />);
export const LoaderIcon = icon(<path d="M21 12a9 9 0 11-6.219-8.56" />);
export const InfoIcon = icon(
  <>
    <circle cx={12} cy={12} r={10} />
    <path d="M12 16v-4" />
    <circle cx={12} cy={8} r={1} />
  </>,
  20,
);
export const ArrowRightIcon = icon(<path d="M5 12h14M12 5l7 7-7 7" />);
export const WifiIcon = icon(<path d="M5 12.55a11 11 0 0114.08 0M8.5 16.429a5 5 0 017 0M12 20h.01" />);
export const ShieldIcon = icon(<path d="M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z" />);
export const WarningIcon = icon(
  <>
    <path d="M10.29 3.86L1.82 18a2 2 0 001.71 3h16.94a2 2 0 001.71-3L13.71 3.86a2 2 0 00-3.42 0z" />
    <line x1={12} y1={9} x2={12} y2={13} />
    <circle cx={12} cy={17} r={0.5} />
  </>,
);
