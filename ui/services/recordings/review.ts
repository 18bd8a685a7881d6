// Recording identities and reviews as the annotation panel edits them: the
// identity key the record store hashes, the empty review, the shape check of
// a stored draft and the conditions under which a review can be saved.
export type SourceKind = 'file' | 'moonraker' | 'quorvane';

export interface Source {
  kind: SourceKind;
  printerId: string;
  recordingId: string;
  version: string;
  title: string;
  sha256: string | null;
}

export const VERDICTS = ['clean', 'defect', 'uncertain', 'exclude'] as const;
export const DEFECT_KINDS = ['spaghetti', 'adhesion', 'layer_shift', 'under_extrusion', 'stringing', 'blob', 'other'] as const;

export interface DefectPoint {
  time: number;
  x: number;
  y: number;
}

export interface Defect {
  start: number;
  end: number;
  kind: string;
  point?: DefectPoint;
}

export interface CameraPosition {
  xPercent: number;
  yPercent: number;
}

export interface Review {
  verdict: string;
  duration: number;
  defects: Defect[];
  note: string;
  printerModel: string;
  material: string;
  camera: string;
  cameraPosition?: CameraPosition;
}

export interface Annotation {
  source: Source;
  review: Review;
  revision: number;
  updatedMs?: number;
  [key: string]: unknown;
}

export const MAX_DEFECTS = 200;
export const TOLERANCE = 0.001;

export const emptyReview = (): Review => ({ verdict: '', duration: 0, defects: [], note: '', printerModel: '', material: '', camera: '' });

/** The compact JSON array the record store hashes: ["file", sha256] or [kind, printerId, recordingId, version]. */
export function identityKey(source: Source): string {
  return JSON.stringify(source.kind === 'file' ? ['file', source.sha256] : [source.kind, source.printerId, source.recordingId, source.version]);
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === 'number';
const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const fraction = (value: unknown) => finite(value) && value >= 0 && value <= 1;
const percent = (value: unknown) => finite(value) && value >= 0 && value <= 100;

function isPointShape(value: unknown): boolean {
  return isObject(value) && fraction(value.x) && fraction(value.y) && finite(value.time);
}

function isCameraShape(value: unknown): boolean {
  return isObject(value) && percent(value.xPercent) && percent(value.yPercent);
}

/** Whether a stored value looks like a review the panel can take back. */
export function isReviewShape(value: unknown): value is Review {
  if (!isObject(value)) return false;
  const texts = ['verdict', 'note', 'printerModel', 'material', 'camera'].every((key) => typeof value[key] === 'string');
  if (!texts || !isNumber(value.duration) || !Array.isArray(value.defects)) return false;
  const defectsOk = value.defects.every(
    (defect) => isObject(defect) && typeof defect.kind === 'string' && isNumber(defect.start) && isNumber(defect.end) && (defect.point === undefined || isPointShape(defect.point)),
  );
  return defectsOk && (value.cameraPosition === undefined || isCameraShape(value.cameraPosition));
}

/** Whether the review, with the video's `duration`, meets what the record store accepts. */
export function canSaveReview(review: Review, duration: number): boolean {
  if (!(VERDICTS as readonly string[]).includes(review.verdict)) return false;
  if (!Number.isFinite(duration) || !(duration > 0)) return false;
  if (review.cameraPosition && !isCameraShape(review.cameraPosition)) return false;
  if ((review.verdict === 'defect') !== review.defects.length > 0) return false;
  return review.defects.every((defect) => {
    const { start, end, kind, point } = defect;
    if (!finite(start) || !finite(end) || !(start >= 0) || !(start < end) || !(end <= duration + TOLERANCE)) return false;
    if (!(DEFECT_KINDS as readonly string[]).includes(kind)) return false;
    if (!point) return true;
    return finite(point.time) && fraction(point.x) && fraction(point.y) && point.time >= start - TOLERANCE && point.time <= end + TOLERANCE;
  });
}

/** Same review as far as saving goes (the duration is always the video's). */
export const sameReview = (a: Review, b: Review) => JSON.stringify({ ...a, duration: 0 }) === JSON.stringify({ ...b, duration: 0 });
