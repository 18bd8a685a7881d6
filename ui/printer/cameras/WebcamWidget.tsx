// The dashboard's camera tile: the camera choice when there are several, the stage and the nozzle controls.
import { NozzlePanel } from '../filament/nozzle/NozzlePanel';
import { CameraSelect } from './CameraSelect';
import { CameraStage } from './CameraStage';
import { useCameraViewer } from './useCameraViewer';

export default function WebcamWidget() {
  const viewer = useCameraViewer();
  return (
    <div className="flex h-full min-h-0 flex-col gap-2 p-3" data-testid="widget-webcam">
      {viewer.cameras.length > 1 && <CameraSelect cameras={viewer.cameras} activeId={viewer.activeCamId} onSelect={viewer.selectCamera} />}
      <CameraStage
        camera={viewer.activeCamera}
        hostname={viewer.hostname}
        cameraProxy={viewer.cameraProxy}
        loadFrame={viewer.loadFrame}
        view={viewer.view}
        belowControls={(info) => <NozzlePanel stage={info} />}
        fillHeight
      />
    </div>
  );
}
