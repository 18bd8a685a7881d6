// The live toolpath preview of the print status widget: 3D or from above,
// in the tile or full screen, the thumbnail for files too large to load.
import { Box, Maximize2, Minimize2, Square } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { hasWebGL2 } from '../../kit/webgl';
import { readThumbnail, thumbnailPath, widestThumbnail } from '../../services/gcode/thumbnails';
import { Button, Dialog, DialogContent, DialogTitle, Spinner } from '../../kit';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { FileMetadata } from '../../services/printers/moonraker/client';
import { PrintPreview3D } from './PrintPreview3D';
import { TopDownCanvas } from './TopDownCanvas';
import { DEFAULT_BED } from './topDown';
import type { PrintPreview as Preview } from './usePrintPreview';

/** An object URL of the file's widest thumbnail, or null. */
function useThumbnailUrl(filename: string, meta: FileMetadata | null): string | null {
  const { client } = useMoonraker();
  const [src, setSrc] = useState<string | null>(null);
  const best = meta ? widestThumbnail(meta.thumbnails) : null;
  const path = best && filename ? thumbnailPath(filename, best.relativePath) : null;
  useEffect(() => {
    setSrc(null);
    if (!path) return;
    let url: string | null = null;
    let live = true;
    void client
      .fetch(path)
      .then((response) => (response.ok ? readThumbnail(response) : null))
      .then((blob) => {
        if (!live || !blob) return;
        url = URL.createObjectURL(blob);
        setSrc(url);
      })
      .catch(() => undefined);
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [client, path]);
  return src;
}

interface StageProps {
  preview: Preview;
  mode: '3d' | 'top';
  fullscreen: boolean;
  thumbnailUrl: string | null;
}

function Stage({ preview, mode, fullscreen, thumbnailUrl }: StageProps) {
  const { t } = useTranslation();
  const { model, facts } = preview.load;
  const bed = facts?.plate ?? DEFAULT_BED;
  const scene = useMemo(
    () => (model && preview.index && preview.cursor ? { model, index: preview.index, cursor: preview.cursor, bed } : null),
    [model, preview.index, preview.cursor, bed],
  );
  if (preview.state === 'loading')
    return (
      <span className="flex h-full items-center justify-center gap-2 text-muted-foreground" data-testid="print-preview-loading">
        <Spinner size="sm" /> {t('pp.loadingGcode')}
      </span>
    );
  if (preview.state === 'error' || preview.state === 'refused')
    return (
      <span className="flex h-full items-center justify-center px-4 text-center text-destructive" data-testid="print-preview-error">
        {preview.state === 'refused' ? preview.load.error : t('pp.fileLoadError')}
      </span>
    );
  if (preview.state === 'too-large') return thumbnailUrl ? <img src={thumbnailUrl} alt="" className="mx-auto h-full object-contain" data-testid="print-preview-thumbnail" /> : null;
  if (!scene) return null;
  return mode === '3d' ? (
    <PrintPreview3D model={scene.model} facts={facts} index={scene.index} cursor={scene.cursor} bed={bed} fullscreen={fullscreen} />
  ) : (
    <TopDownCanvas scene={scene} />
  );
}

export interface PrintPreviewProps {
  preview: Preview;
  filename: string;
  name: string;
  meta: FileMetadata | null;
  activity: string;
}

export function PrintPreview({ preview, filename, name, meta, activity }: PrintPreviewProps) {
  const { t } = useTranslation();
  const [mode, setMode] = useState<'3d' | 'top'>(() => (hasWebGL2() ? '3d' : 'top'));
  const [fullscreen, setFullscreen] = useState(false);
  const thumbnailUrl = useThumbnailUrl(filename, meta);
  if (preview.state === 'none') return null;

  const buttons = (
    <div className="absolute right-2 top-2 z-10 flex gap-1">
      {preview.state === 'ready' && (
        <Button
          variant="ghost"
          size="icon-xs"
          aria-label={t(mode === '3d' ? 'pp.viewTopDown' : 'pp.view3d')}
          title={t(mode === '3d' ? 'pp.viewTopDown' : 'pp.view3d')}
          onClick={() => setMode(mode === '3d' ? 'top' : '3d')}
          data-testid="preview-mode"
        >
          {mode === '3d' ? <Square className="h-4 w-4" /> : <Box className="h-4 w-4" />}
        </Button>
      )}
      <Button
        variant="ghost"
        size="icon-xs"
        aria-label={t(fullscreen ? 'pp.collapseEsc' : 'pp.expand')}
        title={t(fullscreen ? 'pp.collapseEsc' : 'pp.expand')}
        onClick={() => setFullscreen(!fullscreen)}
        data-testid={fullscreen ? 'preview-collapse' : 'preview-expand'}
      >
        {fullscreen ? <Minimize2 className="h-4 w-4" /> : <Maximize2 className="h-4 w-4" />}
      </Button>
    </div>
  );

  return (
    <>
      <div className="relative h-56 overflow-hidden rounded-lg bg-viewer" data-testid="print-preview">
        {!fullscreen && (
          <>
            <Stage preview={preview} mode={mode} fullscreen={false} thumbnailUrl={thumbnailUrl} />
            {buttons}
          </>
        )}
      </div>
      <Dialog open={fullscreen} onOpenChange={setFullscreen}>
        <DialogContent size="full" aria-label={name} className="flex flex-col gap-2 bg-viewer [&>button.absolute]:hidden" data-testid="print-preview-fullscreen">
          <DialogTitle className="truncate pr-20 text-base">{name}</DialogTitle>
          <div className="relative min-h-0 flex-1 overflow-hidden rounded-lg">
            <Stage preview={preview} mode={mode} fullscreen thumbnailUrl={thumbnailUrl} />
            {buttons}
          </div>
          <div className="flex justify-between text-xs text-muted-foreground">
            <span data-testid="print-preview-activity">{activity}</span>
            <span>{t('pp.exitFullscreenHint')}</span>
          </div>
        </DialogContent>
      </Dialog>
    </>
  );
}
