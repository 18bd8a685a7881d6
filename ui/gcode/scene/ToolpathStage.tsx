// Where a toolpath view mounts its 3D scene, with the inputs the scene takes.
// A web view without WebGL2 keeps the file's thumbnail instead.
import { hasWebGL2 } from '../../kit/webgl';
import type { ColorField } from '../colour/modes';
import type { Plate } from '../../services/gcode/toolpath/facts';
import type { ToolpathModel } from '../../services/gcode/toolpath/model';
import { DEFAULT_VIEW_DIR, TOP_VIEW_DIR } from './framing';
import { GcodeViewer3D } from './GcodeViewer3D';

export interface SceneInputs {
  model: ToolpathModel;
  currentLayer: number;
  layerMin: number;
  clipOrder: number | null;
  showTravel: boolean;
  hiddenTools: ReadonlySet<number>;
  viewDirection: 'top' | 'perspective';
  viewKey: number;
  colorField: ColorField | null;
  brightness: number;
  insets: { left: number; right: number };
  autoRotate: boolean;
  plate: Plate | null;
  plateHeight: number | null;
}

export function ToolpathStage({ inputs, placeholderUrl }: { inputs: SceneInputs; placeholderUrl: string | null }) {
  const { model, viewDirection, ...scene } = inputs;
  if (hasWebGL2())
    return (
      <div className="absolute inset-0" data-testid="toolpath-stage">
        <GcodeViewer3D data={model} viewDir={viewDirection === 'top' ? TOP_VIEW_DIR : DEFAULT_VIEW_DIR} {...scene} />
      </div>
    );
  return (
    <div className="flex h-full w-full items-center justify-center" data-testid="toolpath-stage">
      {placeholderUrl && <img src={placeholderUrl} alt="" className="max-h-[220px] max-w-[220px] rounded-[12px] opacity-90" data-testid="toolpath-thumbnail" />}
    </div>
  );
}
