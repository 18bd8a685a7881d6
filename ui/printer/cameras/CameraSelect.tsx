// One toggle button per camera of the printer.
import { ToggleButton } from '../../kit';
import type { CameraEntry } from './cameraList';

export function CameraSelect({ cameras, activeId, onSelect }: { cameras: readonly CameraEntry[]; activeId: string | null; onSelect: (id: string) => void }) {
  return (
    <div className="flex flex-wrap gap-2" role="group">
      {cameras.map((camera) => (
        <ToggleButton key={camera.id} active={camera.id === activeId} onClick={() => onSelect(camera.id)}>
          {camera.kind === 'builtin' ? camera.label : camera.config.name}
        </ToggleButton>
      ))}
    </div>
  );
}
