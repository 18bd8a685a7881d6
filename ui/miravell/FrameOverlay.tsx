// Covers the displayed video picture exactly: a click marks the defect's
// point on the frame, and the points of the current moment are shown.
import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Defect } from '../services/recordings/review';
import { markersAt, pictureRect } from './timeline';

export interface FrameOverlayProps {
  frameWidth: number;
  frameHeight: number;
  defects: Defect[];
  position: number;
  selected: number | null;
  onPick: (x: number, y: number) => void;
  onSelect: (index: number) => void;
}

export function FrameOverlay({ frameWidth, frameHeight, defects, position, selected, onPick, onSelect }: FrameOverlayProps) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  const rect = size.width > 0 ? pictureRect(size.width, size.height, frameWidth, frameHeight) : null;
  const pick = (event: MouseEvent<HTMLDivElement>) => {
    const area = event.currentTarget.getBoundingClientRect();
    onPick((event.clientX - area.left) / area.width, (event.clientY - area.top) / area.height);
  };
  const radius = frameWidth * 0.016;
  return (
    <div ref={box} className="pointer-events-none absolute inset-0" data-testid="frame-overlay">
      {rect && (
        <div
          role="button"
          aria-label={t('miravell.framePick')}
          className="pointer-events-auto absolute cursor-crosshair"
          style={{ left: rect.left, top: rect.top, width: rect.width, height: rect.height }}
          onClick={pick}
          data-testid="frame-pick"
        >
          <svg className="absolute inset-0 h-full w-full" viewBox={`0 0 ${frameWidth} ${frameHeight}`} preserveAspectRatio="none">
            {markersAt(defects, position).map(({ index, point, near }) => (
              <g
                key={index}
                role="button"
                aria-label={t('miravell.pointMarker', { n: index + 1 })}
                opacity={near ? 1 : 0.4}
                onClick={(event) => {
                  event.stopPropagation();
                  onSelect(index);
                }}
              >
                {index === selected && (
                  <circle cx={point.x * frameWidth} cy={point.y * frameHeight} r={radius * 1.5} fill="none" className="stroke-destructive" strokeWidth={radius * 0.25} />
                )}
                <circle cx={point.x * frameWidth} cy={point.y * frameHeight} r={radius} className="fill-destructive" />
                <text x={point.x * frameWidth} y={point.y * frameHeight} fill="white" fontSize={radius * 1.1} textAnchor="middle" dominantBaseline="central">
                  {index + 1}
                </text>
              </g>
            ))}
          </svg>
        </div>
      )}
    </div>
  );
}
