// The bed miniature of a printing printer: the renderer (loaded on first use)
// with the ready miniature or an empty bed, and over it the file's thumbnail
// when that is all there is.
import { lazy, Suspense } from 'react';
import type { Miniature } from '../../services/gcode/miniature/build';
import type { MiniatureState } from '../../services/printers/miniatures';

const BedMiniature = lazy(() => import('./BedMiniature'));

export interface BedMiniatureProps {
  state: MiniatureState;
  progress: number;
  paused: boolean;
  active: boolean;
  fill: number;
  stand: { ceiling: number; ground: number };
}

export function BedMiniatureView({ state, progress, paused, active, fill, stand }: BedMiniatureProps) {
  const data = state.status === 'ready' ? ((state.data as Miniature | undefined) ?? null) : null;
  return (
    <div className="absolute inset-0 overflow-hidden" data-testid="bed-miniature" data-status={state.status}>
      <Suspense fallback={null}>
        <BedMiniature data={data} progress={progress} paused={paused} active={active} fill={fill} stand={stand} />
      </Suspense>
      {state.status === 'thumbnail' && state.url && (
        <img src={state.url} alt="" draggable={false} className="absolute left-1/2 h-[52%] -translate-x-1/2 -translate-y-1/2 object-contain" style={{ top: '46%' }} />
      )}
    </div>
  );
}
