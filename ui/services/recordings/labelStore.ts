// The record commands of the signed-in account's local label store. Outside
// the application window they fail with "miravell.desktopOnly" before
// anything is sent.
import { invoke, isBackendAvailable } from '../../framework';
import type { Annotation, CameraPosition, Review, Source } from './review';

export const DESKTOP_ONLY = 'miravell.desktopOnly';
export const LABELS_CHANGED = 'miravell-labels-changed';

export interface PrinterProfile {
  printerModel: string;
  camera: string;
  cameraPosition: CameraPosition | null;
  revision?: number;
  [key: string]: unknown;
}

/** The text of a failed command (the backend sends plain strings). */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

async function labels<T>(operation: string, args: Record<string, unknown>): Promise<T> {
  if (!isBackendAvailable()) throw new Error(DESKTOP_ONLY);
  try {
    return await invoke<T>(`miravell_labels_${operation}`, args);
  } catch (failure) {
    throw new Error(failureText(failure), { cause: failure });
  }
}

export const isConflict = (failure: unknown) => failureText(failure).startsWith('CONFLICT');

export const labelsApi = {
  list: () => labels<Annotation[]>('list', {}),
  load: (source: Source) => labels<Annotation | null>('load', { source }),
  save: (source: Source, review: Review, expectedRevision: number) => labels<Annotation>('save', { source, review, expectedRevision }),
  export: (source: Source, expectedRevision: number) => labels<unknown>('export', { source, expectedRevision, consent: true }),
  profileLoad: (printerId: string) => labels<PrinterProfile | null>('profile_load', { printerId }),
  profileSave: (printerId: string, profile: Omit<PrinterProfile, 'revision'>, expectedRevision: number) =>
    labels<PrinterProfile>('profile_save', { printerId, profile, expectedRevision }),
};

/** The verdict saved for a printer-page recording, or null. */
export function labelFor(annotations: readonly Annotation[], printerId: string, kind: string, recordingId: string, version: string): string | null {
  const found = annotations.find(({ source }) => source.kind === kind && source.recordingId === recordingId && source.version === version && source.printerId === printerId);
  return found ? found.review.verdict : null;
}
