// The report's inputs: the history job, the printer, the form and the images.
export interface ReportImage {
  format: 'png' | 'jpeg';
  base64: string;
  widthPx: number;
  heightPx: number;
}

export type ReportLang = 'ru' | 'en';

export interface ReportForm {
  executor: string;
  lang: ReportLang;
  customer: string;
  orderNumber: string;
  partNumber: string;
  partName: string;
  quantity: string;
  note: string;
}

export type ReportOutcome = 'completed' | 'stopped' | 'running' | 'interrupted';

export interface ReportData {
  jobId: string;
  filename: string;
  outcome: ReportOutcome;
  progressPercent?: number;
  startTime?: number;
  endTime?: number;
  printDurationSec?: number;
  totalDurationSec?: number;
  estimatedSec?: number;
  filamentType?: string;
  filamentName?: string;
  filamentUsedMm?: number;
  filamentUsedGrams?: number;
  nozzleDiameterMm?: number;
  layerHeightMm?: number;
  firstLayerHeightMm?: number;
  objectHeightMm?: number;
  layerCount?: number;
  firstLayerExtruderC?: number;
  firstLayerBedC?: number;
  chamberC?: number;
  slicer?: string;
  slicerVersion?: string;
  printer?: { name?: string; serial?: string };
}

export interface ReportJob {
  jobId: string;
  filename: string;
  status: string;
  startTime: number;
  endTime: number | null;
  printDuration: number;
  totalDuration: number;
  filamentUsed: number;
  metadata: {
    estimatedTime: number | null;
    filamentTotal: number | null;
    filamentWeight: number | null;
    layerHeight: number | null;
    firstLayerHeight: number | null;
    objectHeight: number | null;
    nozzleDiameter: number | null;
    layerCount: number | null;
    firstLayerExtrTemp: number | null;
    firstLayerBedTemp: number | null;
    chamberTemp: number | null;
    slicer: string | null;
    slicerVersion: string | null;
    filamentType: string | null;
    filamentName: string | null;
  } | null;
}

const positive = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined);
const present = (value: unknown): string | undefined => (typeof value === 'string' && value.trim() ? value : undefined);

function outcomeOf(status: string): ReportOutcome {
  if (status === 'completed') return 'completed';
  if (status === 'cancelled') return 'stopped';
  if (status === 'in_progress') return 'running';
  return 'interrupted';
}

/** The report's facts from a history job and the printer's identity. */
export function reportDataOf(job: ReportJob, identity: { name?: string | null; serial?: string | null }): ReportData {
  const meta = job.metadata;
  const outcome = outcomeOf(job.status);
  const data: ReportData = { jobId: job.jobId, filename: job.filename, outcome };
  const set = <K extends keyof ReportData>(key: K, value: ReportData[K] | undefined) => {
    if (value !== undefined) data[key] = value;
  };
  set('startTime', positive(job.startTime));
  set('endTime', positive(job.endTime));
  set('printDurationSec', positive(job.printDuration));
  set('totalDurationSec', positive(job.totalDuration));
  set('estimatedSec', positive(meta?.estimatedTime));
  if ((outcome === 'stopped' || outcome === 'interrupted') && data.printDurationSec && data.estimatedSec) {
    data.progressPercent = Math.min(100, Math.round((data.printDurationSec / data.estimatedSec) * 100));
  }
  set('filamentType', present(meta?.filamentType));
  set('filamentName', present(meta?.filamentName));
  set('filamentUsedMm', positive(job.filamentUsed));
  const weight = positive(meta?.filamentWeight);
  const total = positive(meta?.filamentTotal);
  if (weight && total && data.filamentUsedMm) data.filamentUsedGrams = Math.round(((weight * data.filamentUsedMm) / total) * 10) / 10;
  set('nozzleDiameterMm', positive(meta?.nozzleDiameter));
  set('layerHeightMm', positive(meta?.layerHeight));
  set('firstLayerHeightMm', positive(meta?.firstLayerHeight));
  set('objectHeightMm', positive(meta?.objectHeight));
  set('layerCount', positive(meta?.layerCount));
  set('firstLayerExtruderC', positive(meta?.firstLayerExtrTemp));
  set('firstLayerBedC', positive(meta?.firstLayerBedTemp));
  set('chamberC', positive(meta?.chamberTemp));
  set('slicer', present(meta?.slicer));
  set('slicerVersion', present(meta?.slicerVersion));
  const name = present(identity.name);
  const serial = present(identity.serial);
  if (name || serial) data.printer = { ...(name ? { name } : {}), ...(serial ? { serial } : {}) };
  return data;
}
