// The 3D view of the running print: the toolpath scene solid up to the
// cursor and ghosted above it, the nozzle where the toolhead is, with the
// colour-mode switch over it (its legend in full screen).
import { ColorLegend, ColorModeSwitch } from '../../gcode/colour/ColorModeOverlay';
import { useColorField, useColorMode } from '../../gcode/colour/useColorMode';
import { GcodeViewer3D } from '../../gcode/scene/GcodeViewer3D';
import type { GcodeFacts } from '../../services/gcode/toolpath/facts';
import type { ToolpathModel } from '../../services/gcode/toolpath/model';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { Cursor, LayerIndex } from './cursor';
import type { Bed } from './topDown';

export interface PrintPreview3DProps {
  model: ToolpathModel;
  facts: GcodeFacts | null;
  index: LayerIndex;
  cursor: Cursor;
  bed: Bed;
  fullscreen: boolean;
}

export function PrintPreview3D({ model, facts, index, cursor, bed, fullscreen }: PrintPreview3DProps) {
  const { status } = useMoonraker();
  const { mode, setMode } = useColorMode('layerTime');
  const colorField = useColorField(model, mode, facts);
  const position = status?.toolhead.position ?? null;
  const nozzle = position ? { x: position.x, y: position.y, z: position.z - (status?.gcodeMove?.homingOrigin.z ?? 0) } : null;
  return (
    <div className="absolute inset-0" data-testid="print-preview-3d">
      <GcodeViewer3D
        data={model}
        plate={bed}
        plateHeight={facts?.printableHeight ?? null}
        brightness={1.3}
        ambient={0.8}
        colorField={colorField}
        printedUpTo={cursor.point}
        activeLayer={index.byZ[cursor.ordinal]?.id ?? null}
        printedHeight={cursor.printedHeight}
        nozzle={nozzle}
      />
      <div className="absolute left-2 top-2 flex flex-col gap-2">
        <ColorModeSwitch mode={mode} onMode={setMode} />
        {fullscreen && colorField && <ColorLegend legend={colorField.legend} />}
      </div>
    </div>
  );
}
