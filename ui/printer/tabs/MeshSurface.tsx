// The bed mesh as a 3D surface on a plain canvas: drag to turn, hover a vertex
// for its bed position and height, wireframe, flat plane, Z scale and colour stretch.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { formatNumber, ToggleButton } from '../../kit';
import { useElementWidth } from '../hooks/useElementWidth';
import { meshPointText, meshStats, type Mesh } from './bedMesh';
import { dragged, legendColours, pickVertex, projectMesh, projectPoint, showsVertexValues, SURFACE_DEFAULTS, SURFACE_HALF, surfaceQuads, type SurfaceView } from './meshSurface';
import { MESH } from '../../styles/palette';

const HEIGHT = 450;
const LEGEND_WIDTH = 64;

export function MeshSurface({ mesh, showValues }: { mesh: Mesh; showValues: boolean }) {
  const { t, i18n } = useTranslation();
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const measured = useElementWidth();
  const width = Math.max(320, measured.width || 600);
  const [view, setView] = useState<SurfaceView>(SURFACE_DEFAULTS);
  const [hover, setHover] = useState<{ row: number; column: number; x: number; y: number } | null>(null);
  const drag = useRef<{ x: number; y: number } | null>(null);
  const stats = meshStats(mesh.mesh)!;
  const cx = (width - LEGEND_WIDTH) / 2;
  const cy = HEIGHT / 2 + 20;
  const points = useMemo(() => projectMesh(mesh.mesh, view, cx, cy), [mesh.mesh, view, cx, cy]);

  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = width * ratio;
    canvas.height = HEIGHT * ratio;
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, HEIGHT);
    for (const quad of surfaceQuads(mesh.mesh, view, cx, cy, stats.min, stats.max)) {
      context.beginPath();
      quad.corners.forEach((corner, index) => (index ? context.lineTo(corner.x, corner.y) : context.moveTo(corner.x, corner.y)));
      context.closePath();
      context.fillStyle = quad.fill;
      context.fill();
      if (view.wireframe && !quad.plane) {
        context.strokeStyle = 'rgba(0, 0, 0, 0.35)';
        context.lineWidth = 1;
        context.stroke();
      }
    }
    context.font = '10px monospace';
    context.textAlign = 'center';
    if (showsVertexValues(mesh.mesh, showValues)) {
      context.fillStyle = MESH.values;
      mesh.mesh.forEach((line, row) =>
        line.forEach((value, column) => context.fillText(formatNumber(value, 3, i18n.language), points[row]![column]!.x, points[row]![column]!.y - 4)),
      );
    }
    // Axis arrows from the front left corner.
    const origin = projectPoint(-SURFACE_HALF, -SURFACE_HALF, 0, view, cx, cy);
    const axes: [string, [number, number, number], string][] = [
      ['X', [SURFACE_HALF * 0.6 - SURFACE_HALF, -SURFACE_HALF, 0], MESH.axisX],
      ['Y', [-SURFACE_HALF, SURFACE_HALF * 0.6 - SURFACE_HALF, 0], MESH.axisY],
      ['Z', [-SURFACE_HALF, -SURFACE_HALF, 80], MESH.axisZ],
    ];
    for (const [label, [x, y, z], colour] of axes) {
      const end = projectPoint(x, y, z, view, cx, cy);
      context.strokeStyle = context.fillStyle = colour;
      context.lineWidth = 2;
      context.beginPath();
      context.moveTo(origin.x, origin.y);
      context.lineTo(end.x, end.y);
      context.stroke();
      context.fillText(label, end.x, end.y - 4);
    }
    // Colour legend: max at the top, min at the bottom.
    const colours = legendColours(stats.min, stats.max, view.colorFactor);
    const left = width - LEGEND_WIDTH + 8;
    const top = 40;
    const step = (HEIGHT - 80) / colours.length;
    colours.forEach((colour, index) => {
      context.fillStyle = colour;
      context.fillRect(left, top + index * step, 14, step + 0.5);
    });
    context.fillStyle = MESH.legend;
    context.textAlign = 'left';
    const labels: [number, number][] = [
      [stats.max, top + 4],
      [(stats.max + stats.min) / 2, top + (HEIGHT - 80) / 2 + 4],
      [stats.min, HEIGHT - 40 + 4],
    ];
    for (const [value, y] of labels) context.fillText(formatNumber(value, 3, i18n.language), left + 18, y);
    context.fillText(t('pp.mm'), left + 18, top - 12);
  }, [mesh.mesh, view, width, cx, cy, points, showValues, stats.min, stats.max, t, i18n.language]);

  const hovered = hover ? mesh.mesh[hover.row]?.[hover.column] : undefined;
  const slider = (key: 'zScale' | 'colorFactor', label: string, min: number, max: number, step: number, shown: string) => (
    <label className="flex items-center gap-2">
      <span className="text-muted-foreground">{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={view[key]}
        onChange={(event) => setView((old) => ({ ...old, [key]: Number(event.target.value) }))}
        data-testid={`surface-${key}`}
      />
      <span className="w-10 font-mono">{shown}</span>
    </label>
  );
  return (
    <div className="flex flex-col gap-2" data-testid="mesh-surface">
      <div ref={measured.ref} className="relative min-h-[260px] w-full">
        <canvas
          ref={canvasRef}
          className="block cursor-grab touch-none"
          style={{ width, height: HEIGHT }}
          onPointerDown={(event) => {
            drag.current = { x: event.clientX, y: event.clientY };
            event.currentTarget.setPointerCapture(event.pointerId);
          }}
          onPointerUp={() => (drag.current = null)}
          onPointerLeave={() => setHover(null)}
          onPointerMove={(event) => {
            if (drag.current) {
              const { x, y } = drag.current;
              drag.current = { x: event.clientX, y: event.clientY };
              setView((old) => dragged(old, event.clientX - x, event.clientY - y));
              return;
            }
            const box = event.currentTarget.getBoundingClientRect();
            const px = event.clientX - box.left;
            const py = event.clientY - box.top;
            const picked = pickVertex(points, px, py);
            setHover(picked ? { ...picked, x: px, y: py } : null);
          }}
          data-testid="surface-canvas"
        />
        {hover && hovered !== undefined && (
          <div
            className="pointer-events-none absolute whitespace-pre rounded-md bg-black/80 px-2 py-1 font-mono text-[11px] text-white"
            style={{ left: hover.x + 12, top: hover.y + 12 }}
            data-testid="surface-hover"
          >
            {`${t('pp.meshVertex', { row: hover.row, column: hover.column })}\n${meshPointText(mesh, hover.row, hover.column, i18n.language)}`}
          </div>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <ToggleButton active={view.wireframe} onClick={() => setView((old) => ({ ...old, wireframe: !old.wireframe }))} data-testid="surface-wireframe">
          {t('pp.meshWireframe')}
        </ToggleButton>
        <ToggleButton active={view.flatPlane} onClick={() => setView((old) => ({ ...old, flatPlane: !old.flatPlane }))} data-testid="surface-plane">
          {t('pp.meshFlatPlane')}
        </ToggleButton>
        {slider('zScale', t('pp.meshZScale'), 1, 10, 0.5, `${view.zScale}x`)}
        {slider('colorFactor', t('pp.meshColor'), 0.2, 3, 0.1, formatNumber(view.colorFactor, 1, i18n.language))}
      </div>
    </div>
  );
}
