// The camera beside the bed mesh, to watch the head while it probes.
import { useTranslation } from 'react-i18next';
import { CameraSelect } from '../cameras/CameraSelect';
import { CameraStage } from '../cameras/CameraStage';
import { useCameraViewer } from '../cameras/useCameraViewer';

export function MeshCamera() {
  const { t } = useTranslation();
  const viewer = useCameraViewer();
  return (
    <section className="flex flex-col gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-4" data-testid="mesh-camera">
      <span className="text-sm font-medium">{t('pp.camera')}</span>
      {viewer.cameras.length > 1 && <CameraSelect cameras={viewer.cameras} activeId={viewer.activeCamId} onSelect={viewer.selectCamera} />}
      <CameraStage camera={viewer.activeCamera} hostname={viewer.hostname} cameraProxy={viewer.cameraProxy} loadFrame={viewer.loadFrame} view={viewer.view} />
    </section>
  );
}
