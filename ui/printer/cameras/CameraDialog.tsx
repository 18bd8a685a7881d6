// Adding or editing a camera registered in Moonraker.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader, DialogTitle, Input, Label, Switch } from '../../kit';
import type { Webcam } from '../../services/printers/moonraker/klipperObjects';
import { failureText } from '../widgets/useCommandFeedback';
import { CAMERA_SERVICES, cameraFormError, emptyCameraForm, formOfWebcam, webcamOfForm, type CameraForm } from './stageRules';

type Outcome = { success: boolean; error: string | null };

export interface CameraDialogProps {
  /** The camera edited, or null to add one. */
  editing: Webcam | null;
  existingNames: readonly string[];
  onSave: (webcam: Webcam) => Promise<Outcome>;
  onDelete: (name: string) => Promise<Outcome>;
  onClose: () => void;
}

export function CameraDialog({ editing, existingNames, onSave, onDelete, onClose }: CameraDialogProps) {
  const { t } = useTranslation();
  const [form, setForm] = useState<CameraForm>(() => (editing ? formOfWebcam(editing) : emptyCameraForm()));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = (change: Partial<CameraForm>) => setForm((old) => ({ ...old, ...change }));

  const run = async (action: () => Promise<Outcome>, fallbackKey: string) => {
    setBusy(true);
    const outcome = await action();
    setBusy(false);
    if (outcome.success) onClose();
    else setError(failureText(t, fallbackKey, outcome.error));
  };
  const save = () => {
    const problem = cameraFormError(form, existingNames, editing !== null);
    if (problem) return setError(t(problem));
    void run(() => onSave(webcamOfForm(form, editing)), 'webcam.saveFailed');
  };

  const field = (key: 'name' | 'streamUrl' | 'snapshotUrl' | 'targetFps', placeholder?: string) => (
    <div className="flex flex-col gap-1">
      <Label htmlFor={`camera-${key}`}>{t(`webcam.${key}`)}</Label>
      <Input
        id={`camera-${key}`}
        value={form[key]}
        placeholder={placeholder}
        disabled={key === 'name' && editing !== null}
        inputMode={key === 'targetFps' ? 'numeric' : undefined}
        onChange={(event) => set({ [key]: event.target.value })}
        data-testid={`camera-field-${key}`}
      />
    </div>
  );

  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent size="sm" data-testid="dialog-camera">
        <DialogHeader>
          <DialogTitle>{t(editing ? 'webcam.editCamera' : 'webcam.addCamera')}</DialogTitle>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-3 text-sm">
          {field('name', 'Chamber')}
          <div className="flex flex-col gap-1">
            <Label htmlFor="camera-service">{t('webcam.service')}</Label>
            <select
              id="camera-service"
              className="h-9 rounded-md border border-white/10 bg-neutral-900 px-2 text-foreground"
              value={form.service}
              onChange={(event) => set({ service: event.target.value })}
              data-testid="camera-field-service"
            >
              {[...new Set([...CAMERA_SERVICES, form.service])].map((service) => (
                <option key={service} value={service} className="bg-neutral-900">
                  {service}
                </option>
              ))}
            </select>
          </div>
          {field('streamUrl', '/webcam/stream')}
          {field('snapshotUrl', '/webcam/snapshot')}
          {field('targetFps')}
          <div className="flex flex-col gap-1">
            <Label>{t('webcam.rotation')}</Label>
            <div className="flex gap-1">
              {[0, 90, 180, 270].map((rotation) => (
                <Button key={rotation} size="xs" variant={form.rotation === rotation ? 'default' : 'outline'} onClick={() => set({ rotation })}>
                  {rotation}°
                </Button>
              ))}
            </div>
          </div>
          <div className="flex gap-4">
            <label className="flex items-center gap-2">
              <Switch checked={form.flipHorizontal} onCheckedChange={(flipHorizontal) => set({ flipHorizontal })} />
              {t('webcam.flipH')}
            </label>
            <label className="flex items-center gap-2">
              <Switch checked={form.flipVertical} onCheckedChange={(flipVertical) => set({ flipVertical })} />
              {t('webcam.flipV')}
            </label>
          </div>
          {error && (
            <p className="text-rose-300" data-testid="camera-dialog-error">
              {error}
            </p>
          )}
        </DialogBody>
        <DialogFooter>
          {editing && (
            <Button variant="destructive" className="mr-auto" disabled={busy} onClick={() => void run(() => onDelete(editing.name), 'webcam.deleteFailed')}>
              {t('webcam.delete')}
            </Button>
          )}
          <Button variant="outline" disabled={busy} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button disabled={busy} onClick={save} data-testid="camera-dialog-save">
            {t('common.save')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
