// The running print's toolpath in 3D: what is printed solid, the rest as a
// ghost, the nozzle where the toolhead is. A file too large to download, or a
// web view without WebGL2, keeps the file's thumbnail.
import { useMemo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { hasWebGL2 } from '../../fleet/webgl';
import { Spinner } from '../../kit';
import { ColorModeSwitch } from '../../gcode/colour/ColorModeOverlay';
import { DEFAULT_COLOR_MODE } from '../../gcode/colour/modes';
import { useColorField, useColorMode } from '../../gcode/colour/useColorMode';
import { useDaemonPreview } from '../../gcode/pageContext';
import { useFileLoad } from '../../gcode/preview/useFileLoad';
import { GcodeViewer3D } from '../../gcode/scene/GcodeViewer3D';
import { useMoonraker } from '../moonraker/MoonrakerProvider';
import { cursorOf, layerIndex } from './previewCursor';

export const PREVIEW_DOWNLOAD_LIMIT = 30 * 1024 * 1024;

export function PrintPreview({ filename, progress, fallback }: { filename: string; progress: number; fallback: ReactNode }) {
  const { t } = useTranslation();
  const { client, status } = useMoonraker();
  const daemonPreview = useDaemonPreview();
  const size = status?.virtualSdCard.fileSize ?? 0;
  const tooLarge = !daemonPreview && size > PREVIEW_DOWNLOAD_LIMIT;
  const shown = hasWebGL2() && filename !== '' && !tooLarge;
  const target = useMemo(() => (shown ? { filename, size } : null), [shown, filename, size]);
  const load = useFileLoad(client, target, daemonPreview, t('pp.fileLoadError'));
  const { mode, setMode } = useColorMode(DEFAULT_COLOR_MODE);
  const colorField = useColorField(load.model, mode, load.facts);
  const layers = useMemo(() => (load.model ? layerIndex(load.model.lines) : []), [load.model]);

  if (!shown) return <>{fallback}</>;
  if (load.loading)
    return (
      <span className="flex items-center justify-center gap-2 py-6 text-muted-foreground" data-testid="print-preview-loading">
        <Spinner size="sm" /> {t('pp.loadingGcode')}
      </span>
    );
  if (load.error || !load.model) return load.error ? <span className="text-center text-destructive">{load.error}</span> : <>{fallback}</>;

  const position = status?.toolhead.position ?? { x: 0, y: 0, z: 0 };
  const nozzleZ = position.z - (status?.gcodeMove?.homingOrigin.z ?? 0);
  const cursor = cursorOf(layers, load.model.lines.length, nozzleZ, progress);
  return (
    <div className="relative h-64 overflow-hidden rounded-lg bg-black/40" data-testid="print-preview">
      <GcodeViewer3D
        data={load.model}
        brightness={1.3}
        ambient={0.8}
        colorField={colorField}
        printedUpTo={cursor.point}
        activeLayer={cursor.layer?.id ?? null}
        printedHeight={cursor.layer?.z ?? 0}
        nozzle={{ x: position.x, y: position.y, z: nozzleZ }}
      />
      <div className="absolute left-2 top-2">
        <ColorModeSwitch mode={mode} onMode={setMode} />
      </div>
    </div>
  );
}
