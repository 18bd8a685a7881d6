// The cameras of one printer as the viewer lists them, and the stored choice.
import type { Webcam } from '../../services/printers/moonraker/klipperObjects';

export interface CameraView {
  flipHorizontal: boolean;
  flipVertical: boolean;
  rotation: number;
  fit: 'contain' | 'cover';
}

export type CameraEntry = { id: string; kind: 'moonraker'; config: Webcam } | { id: 'default'; kind: 'builtin'; label: string };

export const CAMERA_CHOICE_KEY = 'kelvora:webcam:camera';
export const BUILTIN_VIEW_KEY = 'kelvora:webcam:builtin:view';
export const DEFAULT_VIEW: CameraView = { flipHorizontal: false, flipVertical: false, rotation: 0, fit: 'contain' };

/** Moonraker's cameras; the built-in camera once the list has loaded empty; nothing while loading. */
export function cameraEntries(webcams: readonly Webcam[], loading: boolean, builtInLabel: string): CameraEntry[] {
  if (loading) return [];
  if (!webcams.length) return [{ id: 'default', kind: 'builtin', label: builtInLabel }];
  return webcams.map((config) => ({ id: config.name, kind: 'moonraker', config }));
}

export const activeCameraOf = (cameras: readonly CameraEntry[], chosen: string | null): CameraEntry | null => cameras.find((camera) => camera.id === chosen) ?? cameras[0] ?? null;

export function hostnameOf(baseUrl: string): string {
  try {
    return new URL(baseUrl).hostname || 'localhost';
  } catch {
    return 'localhost';
  }
}

export function readStored<T>(key: string, fallback: T): T {
  try {
    const raw = localStorage.getItem(key);
    return raw === null ? fallback : (JSON.parse(raw) as T);
  } catch {
    return fallback;
  }
}

export function writeStored(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // The choice lasts for this visit only.
  }
}
