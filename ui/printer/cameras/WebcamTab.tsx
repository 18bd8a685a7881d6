// The webcam tab: the camera stage with the axes overlay and the nozzle controls,
// and a side panel with the camera list, the view settings and the camera dialog.
import { Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Spinner, ToggleButton, useConfirm } from '../../kit';
import { NozzlePanel } from '../filament/nozzle/NozzlePanel';
import type { Webcam } from '../../services/printers/moonraker/klipperObjects';
import { useToast } from '../page/ToastProvider';
import { failureText } from '../widgets/useCommandFeedback';
import { AxesOverlay } from './AxesOverlay';
import { CameraDialog } from './CameraDialog';
import type { CameraView } from './cameraList';
import { CameraStage } from './CameraStage';
import { cameraServiceLabel } from './stageRules';
import { useCameraViewer } from './useCameraViewer';

export default function WebcamTab() {
  const { t } = useTranslation();
  const toast = useToast();
  const viewer = useCameraViewer();
  const { confirm, dialog } = useConfirm();
  const [editor, setEditor] = useState<{ editing: Webcam | null } | null>(null);
  const [connected, setConnected] = useState(false);
  const { view, activeCamera } = viewer;

  const changeView = async (change: Partial<CameraView>) => {
    if (!(await viewer.changeView({ ...view, ...change }))) toast.error(t('webcam.saveFailed'));
  };
  const remove = async (name: string) => {
    const outcome = await viewer.remove(name);
    if (outcome.success) {
      toast.success(t('webcam.deleted'));
      if (viewer.activeCamId === name) viewer.selectCamera('default');
    }
    return outcome;
  };
  const askRemove = async (name: string) => {
    if (!(await confirm({ title: t('webcam.deleteCamera'), message: t('webcam.confirmDelete', { name }), confirmLabel: t('webcam.delete'), danger: true }))) return;
    const outcome = await remove(name);
    if (!outcome.success) toast.error(failureText(t, 'webcam.deleteFailed', outcome.error));
  };

  return (
    <div className="flex flex-col gap-4 lg:flex-row" data-testid="tab-webcam">
      <div className="min-w-0 flex-1">
        <CameraStage
          camera={activeCamera}
          hostname={viewer.hostname}
          cameraProxy={viewer.cameraProxy}
          loadFrame={viewer.loadFrame}
          view={view}
          extraControls={() => <AxesOverlay />}
          belowControls={(info) => <NozzlePanel stage={info} />}
          onConnectedChange={setConnected}
        />
      </div>
      <aside className="flex w-full flex-col gap-4 lg:w-72" data-testid="webcam-side">
        <section className="flex flex-col gap-2">
          <div className="flex items-center justify-between">
            <span className="text-sm font-medium">{t('webcam.cameras')}</span>
            {viewer.loading && <Spinner />}
            <Button size="xs" variant="outline" onClick={() => setEditor({ editing: null })} data-testid="camera-add">
              <Plus className="size-3.5" />
              {t('webcam.addCamera')}
            </Button>
          </div>
          <ul className="flex flex-col gap-1" data-testid="camera-list">
            {viewer.cameras.map((camera) => {
              const name = camera.kind === 'builtin' ? camera.label : camera.config.name;
              const active = camera.id === viewer.activeCamId;
              return (
                <li
                  key={camera.id}
                  className={cn('flex items-center gap-2 rounded-lg px-2 py-1.5', active ? 'bg-white/10' : 'hover:bg-white/5')}
                  data-testid={`camera-row-${camera.id}`}
                >
                  <button type="button" className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm" onClick={() => viewer.selectCamera(camera.id)}>
                    <span className={cn('size-2 shrink-0 rounded-full', active && connected ? 'bg-success' : 'bg-white/10')} />
                    <span className="flex min-w-0 flex-col">
                      <span className="truncate">{name}</span>
                      <span className="truncate text-xs text-muted-foreground">{cameraServiceLabel(camera)}</span>
                    </span>
                  </button>
                  {camera.kind === 'moonraker' && (
                    <>
                      <Button
                        size="icon-sm"
                        variant="ghost"
                        aria-label={t('webcam.editCameraNamed', { name })}
                        onClick={() => setEditor({ editing: camera.config })}
                        data-testid={`camera-edit-${camera.id}`}
                      >
                        <Pencil className="size-3.5" />
                      </Button>
                      <Button
                        size="icon-sm"
                        variant="ghost"
                        aria-label={t('webcam.deleteCameraNamed', { name })}
                        onClick={() => void askRemove(name)}
                        data-testid={`camera-delete-${camera.id}`}
                      >
                        <Trash2 className="size-3.5" />
                      </Button>
                    </>
                  )}
                </li>
              );
            })}
          </ul>
        </section>
        <section className="flex flex-col gap-2" data-testid="camera-view">
          <span className="text-sm font-medium">{t('webcam.view')}</span>
          <div className="flex flex-wrap gap-1">
            <ToggleButton active={view.flipHorizontal} onClick={() => void changeView({ flipHorizontal: !view.flipHorizontal })} data-testid="view-flip-h">
              {t('webcam.flipH')}
            </ToggleButton>
            <ToggleButton active={view.flipVertical} onClick={() => void changeView({ flipVertical: !view.flipVertical })} data-testid="view-flip-v">
              {t('webcam.flipV')}
            </ToggleButton>
          </div>
          <div className="flex flex-wrap gap-1">
            {[0, 90, 180, 270].map((rotation) => (
              <ToggleButton key={rotation} active={view.rotation === rotation} onClick={() => void changeView({ rotation })} data-testid={`view-rotation-${rotation}`}>
                {rotation}°
              </ToggleButton>
            ))}
          </div>
          <div className="flex flex-wrap gap-1">
            {(['contain', 'cover'] as const).map((fit) => (
              <ToggleButton key={fit} active={view.fit === fit} onClick={() => void changeView({ fit })} data-testid={`view-fit-${fit}`}>
                {t(`webcam.fit_${fit}`)}
              </ToggleButton>
            ))}
          </div>
        </section>
      </aside>
      {editor && (
        <CameraDialog editing={editor.editing} existingNames={viewer.cams.map((cam) => cam.name)} onSave={viewer.save} onDelete={remove} onClose={() => setEditor(null)} />
      )}
      {dialog}
    </div>
  );
}
