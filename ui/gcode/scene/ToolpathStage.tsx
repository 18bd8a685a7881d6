// Where a toolpath view mounts its 3D scene, with the inputs the scene takes.
// Until a scene is drawn here, the stage shows the file's thumbnail.
import type { ColorField } from '../colour/modes';
import type { Plate } from '../toolpath/facts';
import type { ToolpathModel } from '../toolpath/model';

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

export function ToolpathStage({ placeholderUrl }: { inputs: SceneInputs; placeholderUrl: string | null }) {
  return (
    <div className="flex h-full w-full items-center justify-center" data-testid="toolpath-stage">
      {placeholderUrl && <img src={placeholderUrl} alt="" className="max-h-[220px] max-w-[220px] rounded-[12px] opacity-90" />}
    </div>
  );
}
