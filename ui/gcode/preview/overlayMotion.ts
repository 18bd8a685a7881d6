// Entry motion of the preview's overlays: a short fade and slide, staggered,
// and none when the user prefers reduced motion.
const DURATION_S = 0.32;
const STAGGER_S = 0.04;

export type SlideFrom = 'left' | 'right' | 'top' | 'bottom';

const OFFSET: Record<SlideFrom, { x?: number; y?: number }> = { left: { x: -12 }, right: { x: 12 }, top: { y: -8 }, bottom: { y: 8 } };

export function overlayMotion(order: number, from: SlideFrom, reduced: boolean) {
  if (reduced) return {};
  return {
    initial: { opacity: 0, ...OFFSET[from] },
    animate: { opacity: 1, x: 0, y: 0 },
    transition: { duration: DURATION_S, delay: order * STAGGER_S, ease: 'easeOut' as const },
  };
}
