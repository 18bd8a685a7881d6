// The printer's "viewer" tab: one of the printer's recent files drawn layer
// by layer in 2D, with a layer slider and travel moves on request.
import { FileCode2, Minus, Plus, RotateCcw, ZoomIn, ZoomOut } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { hasWebGL2 } from '../../kit/webgl';
import { Button } from '../../kit/Button';
import { formatNumber } from '../../kit/format';
import { Spinner } from '../../kit/Spinner';
import { useElementSize } from '../../kit/useElementSize';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { ColorModeOverlay } from '../colour/ColorModeOverlay';
import { DEFAULT_COLOR_MODE } from '../colour/modes';
import { useColorField, useColorMode } from '../colour/useColorMode';
import { useFiles } from '../files/useFiles';
import { useDaemonPreview, usePageLayout } from '../pageContext';
import { useFileLoad } from '../preview/useFileLoad';
import { GcodeViewer3D } from '../scene/GcodeViewer3D';
import { highestLayer } from '../../services/gcode/toolpath/model';
import { clampZoom, drawToolpath2d } from './draw2d';

const LISTED = 50;
const SECONDS_PER_PX = 1 / 40;
const MIN_SCROLL_SECONDS = 1.5;

/** A name that scrolls sideways while hovered when it is wider than its row. */
function ScrollingName({ name }: { name: string }) {
  const outer = useRef<HTMLSpanElement>(null);
  const [shift, setShift] = useState(0);
  const travel = () => {
    const element = outer.current;
    return element ? Math.max(0, element.scrollWidth - element.clientWidth) : 0;
  };
  return (
    <span ref={outer} className="block overflow-hidden whitespace-nowrap" onMouseEnter={() => setShift(travel())} onMouseLeave={() => setShift(0)}>
      <span
        className="inline-block transition-transform ease-linear"
        style={{ transform: `translateX(${-shift}px)`, transitionDuration: shift > 0 ? `${Math.max(MIN_SCROLL_SECONDS, shift * SECONDS_PER_PX)}s` : '0s' }}
      >
        {name}
      </span>
    </span>
  );
}

function bytesText(bytes: number, language: string): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${formatNumber(bytes / 1024, 1, language)} KB`;
  return `${formatNumber(bytes / 1024 / 1024, 1, language)} MB`;
}

export function GcodeViewerTab() {
  const { t, i18n } = useTranslation();
  const { client, isConnected } = useMoonraker();
  const files = useFiles();
  const { embedded } = usePageLayout();
  const daemonPreview = useDaemonPreview();
  const recent = useMemo(() => files.sortedByDate.slice(0, LISTED), [files.sortedByDate]);
  const [selected, setSelected] = useState<{ filename: string; size: number } | null>(null);
  const load = useFileLoad(isConnected ? client : null, selected, daemonPreview, t('printFiles.viewer.failed'));
  const [layer, setLayer] = useState(0);
  const [maxLayer, setMaxLayer] = useState(0);
  const [travel, setTravel] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const canvas = useRef<HTMLCanvasElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const drag = useRef<{ x: number; y: number } | null>(null);
  const size = useElementSize(box);
  const [view, setView] = useState<'2d' | '3d'>('2d');
  const [brightness, setBrightness] = useState(1);
  const { mode, setMode } = useColorMode(DEFAULT_COLOR_MODE);
  const colorField = useColorField(view === '3d' ? load.model : null, mode, load.facts);
  const offers3d = hasWebGL2();
  const shows3d = view === '3d' && offers3d;

  useEffect(() => {
    if (!load.model) return;
    const top = highestLayer(load.model.lines);
    setMaxLayer(top);
    setLayer(top);
    setZoom(1);
    setPan({ x: 0, y: 0 });
  }, [load.model]);

  useEffect(() => {
    const element = canvas.current;
    if (!element || !load.model || size.width === 0 || shows3d) return;
    const ratio = window.devicePixelRatio || 1;
    element.width = Math.round(size.width * ratio);
    element.height = Math.round(size.height * ratio);
    const ctx = element.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawToolpath2d(ctx, size.width, size.height, load.model, { currentLayer: layer, maxLayer, showTravel: travel, zoom, panX: pan.x, panY: pan.y });
  }, [load.model, layer, maxLayer, travel, zoom, pan, size, shows3d]);

  const noConnection = selected !== null && !isConnected;
  const percent = load.progress.total > 0 ? Math.round((load.progress.done / load.progress.total) * 100) : null;
  const loadingLabel =
    load.phase === null ? null : { preview: 'printFiles.viewer.preparing', download: 'printFiles.viewer.downloading', parse: 'printFiles.viewer.parsing' }[load.phase];

  const fileList = embedded ? (
    <select
      className="h-9 rounded-[10px] border border-white/10 bg-black/30 px-2 text-sm"
      value={selected?.filename ?? ''}
      onChange={(event) => {
        const file = recent.find((f) => f.filename === event.target.value);
        if (file) setSelected({ filename: file.filename, size: file.size });
      }}
    >
      <option value="" disabled>
        {t('printFiles.viewer.select')}
      </option>
      {recent.map((file) => (
        <option key={file.filename} value={file.filename}>
          {file.filename}
        </option>
      ))}
    </select>
  ) : (
    <aside className="flex w-[320px] shrink-0 flex-col gap-2 overflow-hidden rounded-[14px] bg-white/[0.03] p-3" data-testid="viewer-files">
      <h3 className="text-sm font-semibold">
        {t('printFiles.viewer.heading')} <span className="text-muted-foreground">({recent.length})</span>
      </h3>
      {recent.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('printFiles.viewer.none')}</p>
      ) : (
        <ul className="flex min-h-0 flex-col gap-1 overflow-y-auto">
          {recent.map((file) => (
            <li key={file.filename}>
              <button
                type="button"
                className={`w-full overflow-hidden rounded-[8px] px-2 py-1.5 text-left text-sm ${selected?.filename === file.filename ? 'bg-primary/20' : 'hover:bg-white/5'}`}
                onClick={() => setSelected({ filename: file.filename, size: file.size })}
                data-testid="viewer-file"
              >
                <ScrollingName name={file.filename} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );

  return (
    <section className={`flex min-h-0 flex-1 gap-3 p-4 ${embedded ? 'flex-col' : ''}`} data-testid="viewer-tab">
      {fileList}
      <div className="flex min-h-[60vh] min-w-0 flex-1 flex-col gap-2">
        <div ref={box} className="relative min-h-0 flex-1 overflow-hidden rounded-[14px] bg-viewer">
          {noConnection ? (
            <p className="flex h-full items-center justify-center text-sm text-destructive">{t('printFiles.viewer.noConnection')}</p>
          ) : load.loading ? (
            <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground" data-testid="viewer-loading">
              <span className="flex items-center gap-2">
                <Spinner size="sm" /> {loadingLabel && t(loadingLabel)}
              </span>
              {load.phase === 'download' && (
                <div className="flex w-64 flex-col gap-1 text-xs">
                  <div className="h-1 overflow-hidden rounded bg-white/10">
                    <div className="h-full bg-primary" style={{ width: `${Math.max(2, percent ?? 0)}%` }} />
                  </div>
                  <span className="tabular-nums" data-testid="viewer-progress">
                    {load.progress.total > 0
                      ? `${bytesText(load.progress.done, i18n.language)} / ${bytesText(load.progress.total, i18n.language)} · ${percent}%`
                      : bytesText(load.progress.done, i18n.language)}
                  </span>
                </div>
              )}
            </div>
          ) : load.error ? (
            <p className="flex h-full items-center justify-center text-sm text-destructive">{load.error}</p>
          ) : load.model && shows3d ? (
            <>
              <GcodeViewer3D
                data={load.model}
                currentLayer={layer}
                showTravel={travel}
                brightness={brightness}
                colorField={colorField}
                plate={load.facts?.plate ?? null}
                plateHeight={load.facts?.printableHeight ?? null}
              />
              <ColorModeOverlay mode={mode} legend={colorField?.legend ?? null} onMode={setMode} />
            </>
          ) : load.model ? (
            <canvas
              ref={canvas}
              className="absolute inset-0 h-full w-full cursor-grab"
              data-testid="viewer-canvas"
              onWheel={(event) => setZoom((z) => clampZoom(z * (event.deltaY > 0 ? 0.9 : 1.1)))}
              onPointerDown={(event: PointerEvent) => (drag.current = { x: event.clientX, y: event.clientY })}
              onPointerUp={() => (drag.current = null)}
              onPointerLeave={() => (drag.current = null)}
              onPointerMove={(event: PointerEvent) => {
                const from = drag.current;
                if (!from) return;
                drag.current = { x: event.clientX, y: event.clientY };
                setPan((p) => ({ x: p.x + event.clientX - from.x, y: p.y + event.clientY - from.y }));
              }}
            />
          ) : (
            <div className="flex h-full flex-col items-center justify-center gap-2 text-sm text-muted-foreground">
              <FileCode2 className="h-8 w-8" aria-hidden="true" />
              {t('printFiles.viewer.select')}
            </div>
          )}
          {load.model && !load.loading && !shows3d && (
            <div className="absolute right-3 top-3 flex gap-1">
              <Button variant="ghost" size="icon-xs" aria-label="+" onClick={() => setZoom((z) => clampZoom(z * 1.2))}>
                <ZoomIn className="h-4 w-4" />
              </Button>
              <Button variant="ghost" size="icon-xs" aria-label="-" onClick={() => setZoom((z) => clampZoom(z * 0.8))}>
                <ZoomOut className="h-4 w-4" />
              </Button>
              <Button
                variant="ghost"
                size="icon-xs"
                aria-label="1:1"
                onClick={() => {
                  setZoom(1);
                  setPan({ x: 0, y: 0 });
                }}
              >
                <RotateCcw className="h-4 w-4" />
              </Button>
            </div>
          )}
        </div>
        {load.model && !load.loading && (
          <div className="flex items-center gap-3 rounded-[12px] bg-white/[0.03] px-3 py-2 text-sm" data-testid="viewer-bar">
            <span>{t('printFiles.viewer.layer')}</span>
            <Button variant="ghost" size="icon-xs" aria-label="-1" onClick={() => setLayer((l) => Math.max(0, l - 1))}>
              <Minus className="h-4 w-4" />
            </Button>
            <input
              type="range"
              min={0}
              max={maxLayer}
              value={layer}
              onChange={(event) => setLayer(Number(event.target.value))}
              className="flex-1"
              data-testid="viewer-layer"
              aria-label={t('printFiles.viewer.layer')}
            />
            <Button variant="ghost" size="icon-xs" aria-label="+1" onClick={() => setLayer((l) => Math.min(maxLayer, l + 1))}>
              <Plus className="h-4 w-4" />
            </Button>
            <span className="tabular-nums">
              {layer} / {maxLayer}
            </span>
            <Button variant={travel ? 'tint-blue' : 'ghost'} size="xs" aria-pressed={travel} onClick={() => setTravel((v) => !v)}>
              {t('printFiles.viewer.travel')}
            </Button>
            {shows3d && (
              <label className="flex items-center gap-2" title={t('printFiles.viewer.brightness', { value: Math.round(brightness * 100) })}>
                <input
                  type="range"
                  min={0.3}
                  max={2}
                  step={0.05}
                  value={brightness}
                  onChange={(event) => setBrightness(Number(event.target.value))}
                  className="w-28"
                  data-testid="viewer-brightness"
                  aria-label={t('printFiles.viewer.brightness', { value: Math.round(brightness * 100) })}
                />
              </label>
            )}
            <Button variant={shows3d ? 'ghost' : 'tint-purple'} size="xs" aria-pressed={!shows3d} onClick={() => setView('2d')} data-testid="viewer-2d">
              2D
            </Button>
            {offers3d && (
              <Button variant={shows3d ? 'tint-purple' : 'ghost'} size="xs" aria-pressed={shows3d} onClick={() => setView('3d')} data-testid="viewer-3d">
                3D
              </Button>
            )}
          </div>
        )}
      </div>
    </section>
  );
}
