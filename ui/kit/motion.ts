// Shared motion presets of the kit.
import { useReducedMotion } from 'framer-motion';

export const DURATION = { fast: 0.15, default: 0.3 } as const;
export const EASE_SMOOTH = [0.32, 0.72, 0, 1] as const;
export const EASE_OUT_EXPO = [0.16, 1, 0.3, 1] as const;

export const TWEEN = {
  standard: { duration: 0.3, ease: EASE_SMOOTH },
  quick: { duration: 0.15, ease: EASE_SMOOTH },
  entrance: { duration: 0.3, ease: EASE_OUT_EXPO },
} as const;

export const MOTION = {
  buttonHover: { type: 'spring', stiffness: 400, damping: 17 },
  buttonTap: { type: 'spring', stiffness: 500, damping: 20 },
  switchThumb: { type: 'spring', stiffness: 550, damping: 32 },
  tabIndicator: { type: 'spring', stiffness: 500, damping: 35 },
  natural: { type: 'spring', stiffness: 180, damping: 22, mass: 1.2 },
  dialogEnter: { type: 'spring', stiffness: 380, damping: 32, mass: 0.9 },
  dialogExit: { type: 'spring', stiffness: 500, damping: 40, mass: 0.7 },
  messagePop: { type: 'spring', stiffness: 520, damping: 22 },
  sliderSettle: { type: 'spring', duration: 0.5, bounce: 0.25 },
  sliderTrail: { stiffness: 1800, damping: 40, mass: 0.4 },
  sliderSwell: { stiffness: 200, damping: 16, mass: 1 },
} as const;

/** Reduced motion: the user's setting, or the lightweight Windows mode. */
export function prefersReducedMotion(): boolean {
  if (typeof document !== 'undefined' && document.documentElement.classList.contains('platform-windows-lite')) return true;
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function useKitReducedMotion(): boolean {
  const system = useReducedMotion();
  return Boolean(system) || prefersReducedMotion();
}
