// Top view of the printer on which the user places the camera, in percent.
import { Camera } from 'lucide-react';
import { useCallback, useEffect, useState, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../kit';
import { FIELD_CLASS } from './fieldClass';
import type { CameraPosition } from '../services/recordings/review';
import { CAMERA_MAP_SIZE, cameraFromKey, cameraFromPointer, cameraPoint, percentField } from './timeline';

const GRID = [0, 25, 50, 75, 100];

export function CameraMap({ value, disabled, onChange }: { value: CameraPosition | undefined; disabled: boolean; onChange: (value: CameraPosition | undefined) => void }) {
  const { t } = useTranslation();
  const [fields, setFields] = useState({ x: '', y: '' });
  const [following, setFollowing] = useState(false);
  const xPercent = value?.xPercent;
  const yPercent = value?.yPercent;
  const shown = useCallback(() => setFields({ x: xPercent === undefined ? '' : String(xPercent), y: yPercent === undefined ? '' : String(yPercent) }), [xPercent, yPercent]);
  useEffect(shown, [shown]);

  const fromPointer = (event: PointerEvent<SVGSVGElement>) => onChange(cameraFromPointer(event.clientX, event.clientY, event.currentTarget.getBoundingClientRect()));
  const typed = (axis: 'x' | 'y', text: string) => {
    const next = { ...fields, [axis]: text };
    setFields(next);
    const x = percentField(next.x);
    const y = percentField(next.y);
    if (x !== null && y !== null) onChange({ xPercent: x, yPercent: y });
  };
  const at = value ? cameraPoint(value) : null;
  return (
    <div data-camera-map className="flex flex-col gap-2" data-testid="camera-map">
      <svg
        role="application"
        aria-label={t('miravell.cameraMap')}
        tabIndex={disabled ? -1 : 0}
        viewBox={`0 0 ${CAMERA_MAP_SIZE} ${CAMERA_MAP_SIZE}`}
        className="aspect-square w-full max-w-[264px] cursor-crosshair rounded-md bg-white/5"
        onPointerDown={(event) => {
          if (disabled || event.button !== 0) return;
          event.currentTarget.setPointerCapture?.(event.pointerId);
          setFollowing(true);
          fromPointer(event);
        }}
        onPointerMove={(event) => following && !disabled && fromPointer(event)}
        onPointerUp={() => setFollowing(false)}
        onPointerCancel={() => setFollowing(false)}
        onKeyDown={(event) => {
          if (disabled) return;
          const next = cameraFromKey(value, event.key, event.shiftKey);
          if (!next) return;
          event.preventDefault();
          onChange(next);
        }}
      >
        {GRID.map((p) => (
          <g key={p} className="text-white/40" fill="currentColor" stroke="currentColor">
            <line x1={32 + 2 * p} y1={32} x2={32 + 2 * p} y2={232} strokeOpacity={0.25} />
            <line x1={32} y1={232 - 2 * p} x2={232} y2={232 - 2 * p} strokeOpacity={0.25} />
            <text x={32 + 2 * p} y={246} fontSize={8} textAnchor="middle" stroke="none">
              {p}
            </text>
            <text x={26} y={232 - 2 * p + 3} fontSize={8} textAnchor="end" stroke="none">
              {p}
            </text>
          </g>
        ))}
        <text x={132} y={20} fontSize={9} textAnchor="middle" fill="currentColor" className="text-white/60">
          {t('miravell.cameraRear')}
        </text>
        <text x={132} y={259} fontSize={9} textAnchor="middle" fill="currentColor" className="text-white/60">
          {t('miravell.cameraFront')}
        </text>
        <text x={240} y={236} fontSize={9} fill="currentColor" className="text-white/60">
          X
        </text>
        <text x={28} y={28} fontSize={9} fill="currentColor" className="text-white/60">
          Y
        </text>
        {at && (
          <g data-testid="camera-dot">
            <circle cx={at.x} cy={at.y} r={12} className="fill-interactive" />
            <Camera x={at.x - 7} y={at.y - 7} width={14} height={14} color="white" />
          </g>
        )}
      </svg>
      <p className="text-xs text-muted-foreground">{t('miravell.cameraMapHint')}</p>
      <div className="flex items-center gap-2">
        {(['x', 'y'] as const).map((axis) => (
          <label key={axis} className="flex items-center gap-1 text-xs">
            {axis.toUpperCase()}, %
            <input
              type="number"
              min={0}
              max={100}
              step={1}
              className={`${FIELD_CLASS} w-20`}
              disabled={disabled}
              value={fields[axis]}
              onChange={(event) => typed(axis, event.target.value)}
              onBlur={shown}
            />
          </label>
        ))}
      </div>
      <div className="flex items-center gap-2 text-xs">
        <span data-testid="camera-status">{value ? `X ${value.xPercent}% · Y ${value.yPercent}%` : t('miravell.cameraNotSet')}</span>
        <Button size="xs" variant="ghost" disabled={disabled || !value} onClick={() => onChange(undefined)}>
          {t('miravell.clearPosition')}
        </Button>
      </div>
    </div>
  );
}
