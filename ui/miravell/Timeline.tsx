// The defect timeline under the video: transport row, ruler, interval lanes
// with end handles and points, drawing new intervals with the pointer.
import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn } from '../kit';
import type { Defect } from '../services/recordings/review';
import { assignLanes, clockText, FRAME_STEP, movedBound, pointerTime, RATES, rulerTicks } from './timeline';

type Drag =
  { kind: 'none' } | { kind: 'scrub' } | { kind: 'range'; from: number; to: number; startX: number } | { kind: 'bound'; index: number; bound: 'start' | 'end'; time: number };

export interface TimelineProps {
  defects: Defect[];
  selected: number | null;
  position: number;
  duration: number;
  playing: boolean;
  disabled: boolean;
  onTogglePlay: () => void;
  onSeek: (time: number) => void;
  onRate: (rate: number) => void;
  onSelect: (index: number) => void;
  onBound: (index: number, bound: 'start' | 'end', time: number) => void;
  onCreate: (from: number, to: number) => void;
}

const LANE = 14;
const GAP = 3;
const MIN_RANGE_PX = 4;

export function Timeline(props: TimelineProps) {
  const { defects, selected, position, duration, playing, disabled, onTogglePlay, onSeek, onRate, onSelect, onBound, onCreate } = props;
  const { t } = useTranslation();
  const [rate, setRate] = useState(1);
  const [drag, setDrag] = useState<Drag>({ kind: 'none' });
  const track = useRef<HTMLDivElement>(null);
  const usable = !disabled && Number.isFinite(duration) && duration > 0;
  const width = track.current?.clientWidth ?? 600;
  const timeAt = (event: PointerEvent) => {
    const box = track.current?.getBoundingClientRect();
    return box ? pointerTime(event.clientX, box.left, box.width, duration) : 0;
  };
  const percent = (time: number) => `${(Math.min(Math.max(time, 0), duration) / duration) * 100}%`;
  const shown = defects.map((defect, index) => (drag.kind === 'bound' && drag.index === index ? movedBound(defect, drag.bound, drag.time, duration) : defect));
  const { lanes, count } = assignLanes(shown);
  const laneCount = count + 1;

  const capture = (event: PointerEvent) => (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
  const onMove = (event: PointerEvent) => {
    if (drag.kind === 'none') return;
    const time = timeAt(event);
    if (drag.kind === 'scrub') onSeek(time);
    else if (drag.kind === 'range') setDrag({ ...drag, to: time });
    else setDrag({ ...drag, time });
    if (drag.kind !== 'scrub') onSeek(drag.kind === 'bound' ? movedBound(defects[drag.index]!, drag.bound, time, duration)[drag.bound] : time);
  };
  const onUp = (event: PointerEvent) => {
    const time = timeAt(event);
    if (drag.kind === 'range') {
      const box = track.current?.getBoundingClientRect();
      if (box && Math.abs(event.clientX - drag.startX) >= MIN_RANGE_PX) onCreate(drag.from, time);
      onSeek(time);
    } else if (drag.kind === 'bound') {
      const moved = movedBound(defects[drag.index]!, drag.bound, time, duration);
      onBound(drag.index, drag.bound, time);
      onSeek(moved[drag.bound]);
    }
    setDrag({ kind: 'none' });
  };
  const handleKey = (index: number, bound: 'start' | 'end') => (event: KeyboardEvent) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    event.stopPropagation();
    const step = (event.shiftKey ? 1 : FRAME_STEP) * (event.key === 'ArrowLeft' ? -1 : 1);
    const moved = movedBound(defects[index]!, bound, defects[index]![bound] + step, duration);
    onBound(index, bound, moved[bound]);
    onSeek(moved[bound]);
  };

  return (
    <div className="flex flex-col gap-2 border-t border-white/10 bg-overlay-surface p-3" aria-label={t('miravell.timeline')} role="group" data-testid="timeline">
      <div className="flex flex-wrap items-center gap-2 text-xs">
        <Button size="xs" variant="outline" disabled={!usable} onClick={onTogglePlay}>
          {playing ? t('miravell.pause') : t('miravell.play')}
        </Button>
        <Button size="xs" variant="outline" disabled={!usable} onClick={() => onSeek(Math.max(0, position - 1))}>
          −1 {t('miravell.second')}
        </Button>
        <Button size="xs" variant="outline" disabled={!usable} onClick={() => onSeek(Math.min(duration, position + 1))}>
          +1 {t('miravell.second')}
        </Button>
        <span className="font-mono tabular-nums" data-testid="timeline-clock">
          {clockText(position)} / {clockText(duration)}
        </span>
        <span className="ml-auto flex gap-1">
          {RATES.map((value) => (
            <Button
              key={value}
              size="xs"
              variant={rate === value ? 'default' : 'ghost'}
              disabled={!usable}
              onClick={() => {
                setRate(value);
                onRate(value);
              }}
            >
              {value}×
            </Button>
          ))}
        </span>
      </div>
      <div ref={track} className="relative select-none">
        <div
          role="slider"
          aria-label={t('miravell.seek')}
          aria-valuemin={0}
          aria-valuemax={duration || 0}
          aria-valuenow={position}
          aria-valuetext={clockText(position)}
          tabIndex={usable ? 0 : -1}
          className="relative h-7 cursor-pointer border-b border-white/10"
          onPointerDown={(event) => {
            if (!usable) return;
            capture(event);
            setDrag({ kind: 'scrub' });
            onSeek(timeAt(event));
          }}
          onPointerMove={onMove}
          onPointerUp={onUp}
          onPointerCancel={() => setDrag({ kind: 'none' })}
        >
          {usable &&
            rulerTicks(duration, width).map((tick) => (
              <span key={tick.time} className="absolute bottom-0" style={{ left: percent(tick.time) }}>
                <span className={cn('block w-px bg-white/30', tick.major ? 'h-3' : 'h-1.5')} />
                {tick.label && <span className="absolute -top-3 left-1 font-mono text-[10px] text-white/50">{tick.label}</span>}
              </span>
            ))}
        </div>
        <div
          className="relative h-[68px] cursor-crosshair overflow-y-auto"
          data-testid="timeline-lanes"
          onPointerDown={(event) => {
            if (!usable || event.target !== event.currentTarget) return;
            capture(event);
            const time = timeAt(event);
            setDrag({ kind: 'range', from: time, to: time, startX: event.clientX });
            onSeek(time);
          }}
          onPointerMove={onMove}
          onPointerUp={onUp}
          onPointerCancel={() => setDrag({ kind: 'none' })}
        >
          <div className="pointer-events-none relative" style={{ height: laneCount * (LANE + GAP) }} />
          {usable && defects.length === 0 && drag.kind !== 'range' && (
            <span className="pointer-events-none absolute inset-0 flex items-center justify-center text-xs text-white/40">{t('miravell.timelineHint')}</span>
          )}
          {usable &&
            shown.map((defect, index) => (
              <div
                key={index}
                data-testid={`interval-${index + 1}`}
                className={cn('absolute flex items-center rounded-sm text-[10px] text-white', index === selected ? 'bg-red-500 ring-2 ring-white' : 'bg-red-500/60')}
                style={{ left: percent(defect.start), width: `max(2px, calc(${percent(defect.end)} - ${percent(defect.start)}))`, top: lanes[index]! * (LANE + GAP), height: LANE }}
                onPointerDown={(event) => {
                  event.stopPropagation();
                  onSelect(index);
                }}
              >
                <span className="px-1">{index + 1}</span>
                {defect.point && (
                  <span
                    className="absolute h-2 w-2 rotate-45 bg-white"
                    style={{ left: `calc(${((defect.point.time - defect.start) / Math.max(defect.end - defect.start, 1e-9)) * 100}% - 4px)` }}
                    onPointerDown={(event) => {
                      event.stopPropagation();
                      onSeek(defect.point!.time);
                    }}
                  />
                )}
                {(['start', 'end'] as const).map((bound) => (
                  <span
                    key={bound}
                    role="slider"
                    tabIndex={0}
                    aria-label={t(bound === 'start' ? 'miravell.boundStart' : 'miravell.boundEnd', { n: index + 1 })}
                    aria-valuenow={defect[bound]}
                    className={cn('absolute top-0 h-full w-1.5 cursor-ew-resize bg-white/80', bound === 'start' ? 'left-0' : 'right-0')}
                    onKeyDown={handleKey(index, bound)}
                    onPointerDown={(event) => {
                      event.stopPropagation();
                      capture(event);
                      onSelect(index);
                      setDrag({ kind: 'bound', index, bound, time: defect[bound] });
                    }}
                    onPointerMove={onMove}
                    onPointerUp={onUp}
                    onPointerCancel={() => setDrag({ kind: 'none' })}
                  />
                ))}
              </div>
            ))}
          {drag.kind === 'range' && (
            <div
              className="pointer-events-none absolute rounded-sm bg-amber-400/50"
              style={{
                left: percent(Math.min(drag.from, drag.to)),
                width: `calc(${percent(Math.max(drag.from, drag.to))} - ${percent(Math.min(drag.from, drag.to))})`,
                top: count * (LANE + GAP),
                height: LANE,
              }}
            />
          )}
        </div>
        {usable && (
          <span className="pointer-events-none absolute top-0 h-full w-px bg-accent" style={{ left: percent(position) }} data-testid="play-head">
            <span className="absolute -top-1 left-1 font-mono text-[10px] text-accent">{clockText(Math.min(position, duration))}</span>
          </span>
        )}
      </div>
    </div>
  );
}
