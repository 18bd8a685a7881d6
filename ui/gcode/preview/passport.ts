// The file passport of the preview: the slicer's facts first, the printer's
// metadata where the facts say nothing.
import type { FileMetadata } from '../../services/printers/moonraker/client';
import type { Filament, GcodeFacts } from '../../services/gcode/toolpath/facts';

export interface Passport {
  estimatedTime: number | null;
  firstLayerTime: number | null;
  filaments: Filament[];
  slotColours: (string | null)[] | null;
  toolChanges: number;
  layerCount: number | null;
  layerHeight: number | null;
  firstLayerHeight: number | null;
  objectHeight: number | null;
  nozzleDiameter: number | null;
  walls: number | null;
  infillPercent: number | null;
  supports: boolean | null;
  slicer: string | null;
  slicerVersion: string | null;
}

type Metadata = Pick<
  FileMetadata,
  | 'estimatedTime'
  | 'filamentType'
  | 'filamentName'
  | 'filamentTotal'
  | 'filamentWeight'
  | 'firstLayerExtrTemp'
  | 'firstLayerBedTemp'
  | 'layerHeight'
  | 'firstLayerHeight'
  | 'objectHeight'
  | 'nozzleDiameter'
  | 'slicer'
  | 'slicerVersion'
>;

export function buildPassport(facts: GcodeFacts | null, metadata: Metadata | null, tableLength: number, toolChanges: number): Passport {
  const m = metadata;
  const metadataFilament =
    m && (m.filamentType || m.filamentName || m.filamentTotal !== null || m.filamentWeight !== null)
      ? [
          {
            slot: 0,
            type: m.filamentType || null,
            vendor: m.filamentName || null,
            colour: null,
            lengthMm: m.filamentTotal,
            weightG: m.filamentWeight,
            nozzleTemp: m.firstLayerExtrTemp,
            bedTemp: m.firstLayerBedTemp,
          },
        ]
      : [];
  const metadataSlicer = m?.slicer && m.slicer !== 'Unknown' ? m.slicer : null;
  return {
    estimatedTime: facts?.estimatedTime ?? m?.estimatedTime ?? null,
    firstLayerTime: facts?.firstLayerTime ?? null,
    filaments: facts && facts.filaments.length > 0 ? facts.filaments : metadataFilament,
    slotColours: facts?.slotColours ?? null,
    toolChanges,
    layerCount: tableLength > 0 ? tableLength : (facts?.layerCount ?? null),
    layerHeight: facts?.layerHeight ?? m?.layerHeight ?? null,
    firstLayerHeight: facts?.firstLayerHeight ?? m?.firstLayerHeight ?? null,
    objectHeight: facts?.objectHeight ?? m?.objectHeight ?? null,
    nozzleDiameter: facts?.nozzleDiameter ?? m?.nozzleDiameter ?? null,
    walls: facts?.walls ?? null,
    infillPercent: facts?.infillPercent ?? null,
    supports: facts?.supports ?? null,
    slicer: facts?.slicer ?? metadataSlicer,
    slicerVersion: facts?.slicer ? facts.slicerVersion : metadataSlicer ? (m?.slicerVersion ?? null) : null,
  };
}

const GiB = 1024 ** 3;
const MiB = 1024 ** 2;

/** File size as GB/MB with at most one decimal, else whole KB, in the interface language. */
export function previewSizeText(bytes: number, language: string, units: { gb: string; mb: string; kb: string }): string {
  const format = (value: number, digits: number) => new Intl.NumberFormat(language, { maximumFractionDigits: digits }).format(value);
  if (bytes >= GiB) return `${format(bytes / GiB, 1)} ${units.gb}`;
  if (bytes >= MiB) return `${format(bytes / MiB, 1)} ${units.mb}`;
  return `${format(Math.round(bytes / 1024), 0)} ${units.kb}`;
}
