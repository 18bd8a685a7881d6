// The bed miniature of a printing printer. The renderer comes with the print
// file tools; until then ready data shows a bed placeholder, and a thumbnail
// state shows the file's picture.
import type { MiniatureState } from '../miniatures';

export interface BedMiniatureProps {
  state: MiniatureState;
  progress: number;
  paused: boolean;
  active: boolean;
  fill: number;
  stand: { ceiling: number; ground: number };
}

export function BedMiniatureView({ state, paused }: BedMiniatureProps) {
  return (
    <div className={`absolute inset-0 overflow-hidden ${paused ? 'opacity-60' : ''}`} data-testid="bed-miniature" data-status={state.status}>
      <div className="absolute inset-x-[18%] bottom-[22%] h-[18%] rounded-[50%] bg-[#5B5DFF]/10 shadow-[0_0_40px_rgba(91,93,255,0.25)]" />
      {state.status === 'thumbnail' && state.url && (
        <img src={state.url} alt="" draggable={false} className="absolute left-1/2 h-[52%] -translate-x-1/2 -translate-y-1/2 object-contain" style={{ top: '46%' }} />
      )}
    </div>
  );
}
