// The near full-window preview of a printer file: the toolpath stage with a
// layer rail, the file passport, colour modes and a print button.
import { motion } from 'framer-motion';
import { FileCode2, Printer, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { hasWebGL2 } from '../../kit/webgl';
import { Button } from '../../kit/Button';
import { Dialog, DialogContent, DialogTitle } from '../../kit/Dialog';
import { useKitReducedMotion } from '../../kit/motion';
import { Spinner } from '../../kit/Spinner';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { ColorLegend, ColorModeSwitch } from '../colour/ColorModeOverlay';
import { useColorField, useColorMode } from '../colour/useColorMode';
import { fileTimeText } from '../files/fileTime';
import { readThumbnail, thumbnailPath, widestThumbnail } from '../../services/gcode/thumbnails';
import { useDaemonPreview, useIsPrinting } from '../pageContext';
import { ToolpathStage, type SceneInputs } from '../scene/ToolpathStage';
import { buildLayerTable, countToolChanges } from './layerTable';
import { buildPassport, previewSizeText } from './passport';
import { PassportPanel } from './PassportPanel';
import { LayerRail } from './LayerRail';
import { overlayMotion } from './overlayMotion';
import { clipOrderOf, moveRange, stepOfKey, type LayerRange } from './rail';
import { useFileLoad } from './useFileLoad';
import type { FileMetadata } from '../../services/printers/moonraker/client';

export interface GcodeFilePreviewProps {
  open: boolean;
  filename: string;
  fileSize: number;
  fileModified: number;
  onClose: () => void;
  onStartPrint: (filename: string) => void;
}

export function GcodeFilePreview(props: GcodeFilePreviewProps) {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const printing = useIsPrinting();
  const daemonPreview = useDaemonPreview();
  const target = useMemo(() => (props.open ? { filename: props.filename, size: props.fileSize } : null), [props.open, props.filename, props.fileSize]);
  const load = useFileLoad(client, target, daemonPreview, t('printFiles.preview.failed'));
  const [metadata, setMetadata] = useState<FileMetadata | null>(null);
  const [placeholder, setPlaceholder] = useState<string | null>(null);
  const { mode, setMode } = useColorMode('tool');
  const [range, setRange] = useState<LayerRange>({ low: 0, high: 0 });
  const [share, setShare] = useState(100);
  const [travel, setTravel] = useState(false);
  const [view, setView] = useState<{ mode: 'perspective' | 'top'; request: number }>({ mode: 'perspective', request: 0 });
  const [hidden, setHidden] = useState<ReadonlySet<number>>(new Set());
  const stage = useRef<HTMLDivElement>(null);
  const reduced = useKitReducedMotion();

  useEffect(() => {
    if (!target) return;
    let current = true;
    let url: string | null = null;
    void (async () => {
      const answer = await client.getFileMetadata(target.filename);
      if (!current || !answer.success) return;
      setMetadata(answer.data);
      const best = widestThumbnail(answer.data.thumbnails);
      if (!best) return;
      const response = await client.fetch(thumbnailPath(target.filename, best.relativePath));
      if (!current || !response.ok) return;
      const picture = await readThumbnail(response);
      if (!picture) return;
      url = URL.createObjectURL(picture);
      if (current) setPlaceholder(url);
      else URL.revokeObjectURL(url);
    })().catch(() => undefined);
    return () => {
      current = false;
      if (url) URL.revokeObjectURL(url);
      setPlaceholder(null);
      setMetadata(null);
    };
  }, [client, target]);

  const table = useMemo(() => (load.model ? buildLayerTable(load.model.lines, load.facts?.layerCount) : []), [load.model, load.facts]);
  const toolChanges = useMemo(() => (load.model ? countToolChanges(load.model.lines, table) : 0), [load.model, table]);
  const passport = useMemo(() => buildPassport(load.facts, metadata, table.length, toolChanges), [load.facts, metadata, table.length, toolChanges]);
  const colorField = useColorField(load.model, mode, load.facts);

  useEffect(() => {
    setRange({ low: 0, high: Math.max(0, table.length - 1) });
    setShare(100);
    setHidden(new Set());
  }, [table]);
  useEffect(() => {
    if (load.model) stage.current?.focus({ preventScroll: true });
  }, [load.model]);

  const entries = table.length;
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented) return;
    const step = stepOfKey(event.key, entries);
    if (step === null || entries === 0) return;
    event.preventDefault();
    setRange((r) => moveRange(r, step, entries, event.shiftKey));
  };

  const top = table[range.high];
  const inputs: SceneInputs | null =
    load.model && top
      ? {
          model: load.model,
          currentLayer: top.id,
          layerMin: table[range.low]?.id ?? top.id,
          clipOrder: clipOrderOf(top, share),
          showTravel: travel,
          hiddenTools: hidden,
          viewDirection: view.mode,
          viewKey: view.request,
          colorField,
          brightness: 1,
          insets: { left: 280, right: 90 },
          autoRotate: false,
          plate: load.facts?.plate ?? null,
          plateHeight: load.facts?.printableHeight ?? null,
        }
      : null;

  const subtitle = [
    [passport.slicer, passport.slicerVersion].filter(Boolean).join(' '),
    previewSizeText(props.fileSize, i18n.language, { gb: t('printFiles.preview.size.gb'), mb: t('printFiles.preview.size.mb'), kb: t('printFiles.preview.size.kb') }),
    props.fileModified > 0 ? fileTimeText(props.fileModified, i18n.language) : '',
  ]
    .filter(Boolean)
    .join(' · ');
  const phaseLabel =
    load.phase === null ? null : { preview: 'printFiles.preview.preparing', download: 'printFiles.preview.downloading', parse: 'printFiles.preview.parsing' }[load.phase];
  const showLegend = !(mode === 'tool' && passport.filaments.length > 0);
  // Without WebGL2 the stage keeps the thumbnail, so the scene's controls are left out.
  const scene3d = hasWebGL2();

  return (
    <Dialog open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <DialogContent
        size="screen"
        aria-label={t('printFiles.preview.label', { name: props.filename })}
        className="flex flex-col gap-3 bg-viewer pt-12 [&>button.absolute]:hidden"
        data-testid="gcode-preview"
      >
        <header className="flex items-center gap-3">
          <FileCode2 className="h-6 w-6 text-accent-purple" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <DialogTitle className="truncate text-base">{props.filename}</DialogTitle>
            <p className="truncate text-xs text-muted-foreground" data-testid="preview-subtitle">
              {subtitle}
            </p>
          </div>
          <Button
            variant="tint-emerald"
            size="compact"
            disabled={printing}
            onClick={() => {
              props.onStartPrint(props.filename);
              props.onClose();
            }}
          >
            <Printer className="h-4 w-4" aria-hidden="true" />
            {t('printFiles.preview.print')}
          </Button>
          <Button variant="ghost" size="icon-sm" aria-label={t('printFiles.preview.close')} onClick={props.onClose}>
            <X className="h-4 w-4" />
          </Button>
        </header>
        <div ref={stage} tabIndex={-1} onKeyDown={onKey} className="relative min-h-0 flex-1 overflow-hidden rounded-[16px] bg-black/40 outline-none" data-testid="preview-stage">
          {load.loading || (!load.model && !load.error) ? (
            <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground" data-testid="preview-loading">
              {placeholder && <img src={placeholder} alt="" className="max-h-[220px] max-w-[220px] rounded-[12px]" />}
              <span className="flex items-center gap-2">
                <Spinner size="sm" />
                {phaseLabel && t(phaseLabel)}
              </span>
              {load.phase === 'download' && load.progress.total > 0 && (
                <div className="h-1 w-[220px] overflow-hidden rounded bg-white/10">
                  <div className="h-full bg-primary" style={{ width: `${Math.min(100, (load.progress.done / load.progress.total) * 100)}%` }} />
                </div>
              )}
            </div>
          ) : load.error ? (
            <div className="flex h-full items-center justify-center text-sm text-destructive" data-testid="preview-error">
              {load.error}
            </div>
          ) : inputs ? (
            <>
              <ToolpathStage inputs={inputs} placeholderUrl={placeholder} />
              <motion.div className="absolute left-3 top-3 flex max-h-[calc(100%-24px)] flex-col gap-2" {...overlayMotion(0, 'left', reduced)}>
                <PassportPanel
                  passport={passport}
                  hidden={hidden}
                  onToggle={(slot) =>
                    setHidden((set) => {
                      const next = new Set(set);
                      if (next.has(slot)) next.delete(slot);
                      else next.add(slot);
                      return next;
                    })
                  }
                />
                {scene3d && showLegend && colorField && <ColorLegend legend={colorField.legend} />}
              </motion.div>
              {scene3d && (
                <motion.div className="absolute right-[102px] top-3 flex items-center gap-2" {...overlayMotion(1, 'top', reduced)}>
                  <ColorModeSwitch mode={mode} onMode={setMode} />
                  <Button variant={travel ? 'tint-blue' : 'ghost'} size="xs" aria-pressed={travel} onClick={() => setTravel((v) => !v)}>
                    {t('printFiles.preview.travel')}
                  </Button>
                  {(['perspective', 'top'] as const).map((m) => (
                    <Button key={m} variant={view.mode === m ? 'tint-purple' : 'ghost'} size="xs" onClick={() => setView((v) => ({ mode: m, request: v.request + 1 }))}>
                      {t(m === 'top' ? 'printFiles.preview.top' : 'printFiles.preview.view3d')}
                    </Button>
                  ))}
                </motion.div>
              )}
              {entries > 1 && (
                <>
                  <LayerRail table={table} range={range} onRange={setRange} onKey={onKey} motionProps={overlayMotion(2, 'right', reduced)} />
                  <motion.label
                    className="absolute bottom-4 left-[280px] right-[90px] mx-auto flex max-w-md items-center gap-3 text-xs text-white/80"
                    {...overlayMotion(3, 'bottom', reduced)}
                  >
                    <input
                      type="range"
                      min={0}
                      max={100}
                      step={1}
                      value={share}
                      aria-label={t('printFiles.preview.topShare')}
                      onChange={(event) => setShare(Number(event.target.value))}
                      className="flex-1"
                    />
                    <span className="w-12 tabular-nums">{share} %</span>
                  </motion.label>
                </>
              )}
            </>
          ) : null}
        </div>
      </DialogContent>
    </Dialog>
  );
}
