// The running file's toolpath and where the nozzle is in it.
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { useDaemonPreview } from '../../gcode/pageContext';
import { useFileLoad, type FileLoad } from '../../gcode/preview/useFileLoad';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { PrintPosition } from '../widgets/printJob';
import { buildLayerIndex, previewCursor, type Cursor, type LayerIndex } from './cursor';
import { PREVIEW_DOWNLOAD_LIMIT, previewState, type PreviewState } from './load';

export interface PrintPreview {
  state: PreviewState;
  load: FileLoad;
  index: LayerIndex | null;
  cursor: Cursor | null;
  /** The cursor's layer for the layer bar and the activity line. */
  position: PrintPosition | null;
}

export function usePrintPreview(filename: string, active: boolean, progress: number): PrintPreview {
  const { t } = useTranslation();
  const { client, status, isConnected } = useMoonraker();
  const daemonPreview = useDaemonPreview();
  const size = status?.virtualSdCard.fileSize ?? 0;
  const target = useMemo(() => (active && filename ? { filename, size } : null), [active, filename, size]);
  const load = useFileLoad(isConnected ? client : null, target, daemonPreview, t('pp.fileLoadError'), PREVIEW_DOWNLOAD_LIMIT);
  const index = useMemo(() => (load.model ? buildLayerIndex(load.model.lines) : null), [load.model]);
  const nozzleZ = status ? status.toolhead.position.z - (status.gcodeMove?.homingOrigin.z ?? 0) : 0;
  const points = load.model?.lines.length ?? 0;
  const cursor = useMemo(() => (index ? previewCursor(index, points, nozzleZ, progress) : null), [index, points, nozzleZ, progress]);
  const position = cursor && index && index.byZ.length > 0 ? { current: cursor.ordinal + 1, total: index.byZ.length, offModel: cursor.offModel } : null;
  return { state: target ? previewState(load, filename) : 'none', load, index, cursor, position };
}
