// Objects of the running print on a bed map and in a list; one is excluded
// after a confirmation.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Spinner, useConfirm } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { usePolling } from '../hooks/usePolling';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { excludeStateOf, mapBounds, pickObject, shortName, type ExcludeState, type Point } from './printJob';
import { useCommandFeedback } from './useCommandFeedback';
import { OBJECT_MAP } from '../../styles/palette';

const POLL_MS = 3000;
const MAP_HEIGHT = 220;

function useMapTransform(state: ExcludeState, width: number) {
  const bounds = mapBounds(state.objects);
  const spanX = bounds.maxX - bounds.minX;
  const spanY = bounds.maxY - bounds.minY;
  const scale = Math.min(width / spanX, MAP_HEIGHT / spanY);
  const offsetX = (width - spanX * scale) / 2;
  const offsetY = (MAP_HEIGHT - spanY * scale) / 2;
  // Bed Y grows upwards; the canvas grows downwards.
  const toScreen = ([x, y]: Point): Point => [offsetX + (x - bounds.minX) * scale, MAP_HEIGHT - offsetY - (y - bounds.minY) * scale];
  const toBed = ([x, y]: Point): Point => [(x - offsetX) / scale + bounds.minX, (MAP_HEIGHT - offsetY - y) / scale + bounds.minY];
  return { bounds, scale, toScreen, toBed };
}

function ObjectMap({ state, onPick }: { state: ExcludeState; onPick: (name: string) => void }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [width, setWidth] = useState(300);
  const { bounds, scale, toScreen, toBed } = useMapTransform(state, width);

  useEffect(() => {
    const node = canvas.current?.parentElement;
    if (!node) return;
    const observer = new ResizeObserver(([entry]) => entry && setWidth(Math.max(100, entry.contentRect.width)));
    observer.observe(node);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    const node = canvas.current;
    const ctx = node?.getContext('2d');
    if (!node || !ctx) return;
    const ratio = window.devicePixelRatio || 1;
    node.width = Math.round(width * ratio);
    node.height = Math.round(MAP_HEIGHT * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, MAP_HEIGHT);
    ctx.strokeStyle = 'rgba(255,255,255,0.06)';
    for (let x = Math.ceil(bounds.minX / 50) * 50; x <= bounds.maxX; x += 50) {
      const [sx] = toScreen([x, 0]);
      ctx.beginPath();
      ctx.moveTo(sx, 0);
      ctx.lineTo(sx, MAP_HEIGHT);
      ctx.stroke();
    }
    for (let y = Math.ceil(bounds.minY / 50) * 50; y <= bounds.maxY; y += 50) {
      const [, sy] = toScreen([0, y]);
      ctx.beginPath();
      ctx.moveTo(0, sy);
      ctx.lineTo(width, sy);
      ctx.stroke();
    }
    ctx.font = '10px sans-serif';
    ctx.textAlign = 'center';
    state.objects.forEach((object, index) => {
      const excluded = state.excluded.includes(object.name);
      const colour = excluded ? OBJECT_MAP.excluded : object.name === state.current ? OBJECT_MAP.current : OBJECT_MAP.objects[index % OBJECT_MAP.objects.length]!;
      ctx.globalAlpha = excluded ? 0.35 : 1;
      ctx.fillStyle = `${colour}55`;
      ctx.strokeStyle = colour;
      if (object.polygon) {
        ctx.beginPath();
        object.polygon.forEach((point, at) => (at ? ctx.lineTo : ctx.moveTo).call(ctx, ...toScreen(point)));
        ctx.closePath();
        ctx.fill();
        ctx.stroke();
      } else if (object.center) {
        ctx.beginPath();
        ctx.arc(...toScreen(object.center), Math.min(20, Math.max(8, scale * 10)), 0, Math.PI * 2);
        ctx.fill();
        ctx.stroke();
      }
      const label = object.center ?? object.polygon?.[0];
      if (label) {
        ctx.fillStyle = OBJECT_MAP.label;
        ctx.fillText(shortName(object.name), ...toScreen(label));
      }
      ctx.globalAlpha = 1;
    });
  });

  return (
    <div className="w-full">
      <canvas
        ref={canvas}
        style={{ width: '100%', height: MAP_HEIGHT }}
        className="cursor-pointer rounded-lg bg-black/30"
        data-testid="exclude-map"
        onClick={(event) => {
          const box = event.currentTarget.getBoundingClientRect();
          const name = pickObject(state, [event.clientX - box.left, event.clientY - box.top], toScreen, toBed);
          if (name) onPick(name);
        }}
      />
    </div>
  );
}

export default function ExcludeObjectsPanel() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { canControl, isPrinting, isPaused } = usePrinterState();
  const { embedded, fixedHeight } = useDashboardEmbed();
  const { confirm, dialog } = useConfirm();
  const run = useCommandFeedback('exclude', 'pp.commandFailed.exclude');
  const [state, setState] = useState<ExcludeState | null | undefined>(undefined);
  const [showMap, setShowMap] = useState(true);
  const [busy, setBusy] = useState<string | null>(null);
  const active = isPrinting || isPaused;

  const load = useCallback(async () => {
    const result = await client.get('/printer/objects/query?exclude_object', { maxRetries: 0 });
    if (result.success) setState(excludeStateOf({ status: (result.data as { status?: unknown } | null)?.status }));
  }, [client]);
  usePolling(load, POLL_MS, isPrinting);

  const exclude = async (name: string) => {
    if (!canControl || state?.excluded.includes(name)) return;
    const asked = await confirm({ title: t('pp.excludeObject'), message: t('pp.excludeObjectConfirm', { name }), confirmLabel: t('pp.exclude'), danger: true });
    if (!asked) return;
    setBusy(name);
    await run(async () => {
      const result = await client.sendGcode(`EXCLUDE_OBJECT NAME=${name}`);
      if (!result.success) throw new Error(result.error);
    });
    setBusy(null);
    await load();
  };

  if (!active || state === undefined || !state?.objects.length) {
    const loading = active && state === undefined;
    return (
      <div className="flex flex-col gap-1 p-3 text-xs" data-testid="widget-exclude-objects">
        {!embedded && <span className="text-sm font-medium">{t(loading ? 'pp.excludeObjects' : active ? 'pp.noObjects' : 'pp.noActivePrint')}</span>}
        <span className="text-muted-foreground">{t(loading ? 'common.loading' : active ? 'pp.noNamedObjects' : 'pp.availableDuringPrint')}</span>
      </div>
    );
  }
  const hasGeometry = state.objects.some((object) => object.center || object.polygon);
  return (
    <div className="flex flex-col gap-2 p-3 text-xs" data-testid="widget-exclude-objects">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{t('pp.excludeObjects')}</span>
        <span className="text-muted-foreground" aria-label={t('pp.excludedCountAria', { excluded: state.excluded.length, total: state.objects.length })}>
          {t('pp.excludedCount', { excluded: state.excluded.length, total: state.objects.length })}
        </span>
        {hasGeometry && (
          <Button size="xs" variant={showMap ? 'default' : 'ghost'} className="ml-auto" aria-pressed={showMap} onClick={() => setShowMap((value) => !value)}>
            {t('pp.showMap')}
          </Button>
        )}
      </div>
      {hasGeometry && showMap && <ObjectMap state={state} onPick={(name) => void exclude(name)} />}
      <ul className={cn('flex flex-col gap-1', embedded && !fixedHeight && 'max-h-[320px] overflow-auto')}>
        {state.objects.map((object) => {
          const excluded = state.excluded.includes(object.name);
          const current = object.name === state.current;
          return (
            <li key={object.name}>
              <button
                type="button"
                disabled={excluded || !canControl || busy !== null}
                aria-label={t(excluded ? 'pp.objectExcludedAria' : current ? 'pp.objectActiveAria' : 'pp.objectExcludeAria', { name: object.name })}
                className={cn(
                  'flex w-full items-center gap-2 rounded-md border px-2 py-1 text-left',
                  excluded ? 'border-white/5 text-zinc-500 line-through' : current ? 'border-green-500/40 text-green-300' : 'border-white/10 hover:bg-white/5',
                )}
                onClick={() => void exclude(object.name)}
                data-testid={`exclude-${object.name}`}
              >
                {busy === object.name && <Spinner size="sm" />}
                <span className="flex-1 truncate">{object.name}</span>
                {current && <span>{t('pp.activeObject')}</span>}
              </button>
            </li>
          );
        })}
      </ul>
      {dialog}
    </div>
  );
}
