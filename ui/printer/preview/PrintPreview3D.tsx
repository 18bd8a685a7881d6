// The 3D view of the running print: the toolpath scene printed up to the
// nozzle, with the colour-mode switch over it (its legend in full screen).
import { ColorLegend, ColorModeSwitch } from '../../gcode/colour/ColorModeOverlay';
import { useColorField, useColorMode } from '../../gcode/colour/useColorMode';
import { ToolpathStage } from '../../gcode/scene/ToolpathStage';
import type { GcodeFacts } from '../../gcode/toolpath/facts';
import type { ToolpathModel } from '../../gcode/toolpath/model';
import type { Cursor, LayerIndex } from './cursor';
import type { Bed } from './topDown';

export interface PrintPreview3DProps {
  model: ToolpathModel;
  facts: GcodeFacts | null;
  index: LayerIndex;
  cursor: Cursor;
  bed: Bed;
  fullscreen: boolean;
  thumbnailUrl: string | null;
}

export function PrintPreview3D({ model, facts, index, cursor, bed, fullscreen, thumbnailUrl }: PrintPreview3DProps) {
  const { mode, setMode } = useColorMode('layerTime');
  const colorField = useColorField(model, mode, facts);
  const layer = index.byZ[cursor.ordinal]?.id ?? 0;
  const inputs = {
    model,
    currentLayer: layer,
    layerMin: index.byZ[0]?.id ?? 0,
    clipOrder: cursor.point,
    showTravel: false,
    hiddenTools: new Set<number>(),
    viewDirection: 'perspective' as const,
    viewKey: 0,
    colorField,
    brightness: 1.3,
    insets: { left: 0, right: 0 },
    autoRotate: false,
    plate: bed,
    plateHeight: facts?.printableHeight ?? null,
  };
  return (
    <div className="absolute inset-0" data-testid="print-preview-3d">
      <ToolpathStage inputs={inputs} placeholderUrl={thumbnailUrl} />
      <div className="absolute left-2 top-2 flex flex-col gap-2">
        <ColorModeSwitch mode={mode} onMode={setMode} />
        {fullscreen && colorField && <ColorLegend legend={colorField.legend} />}
      </div>
    </div>
  );
}
