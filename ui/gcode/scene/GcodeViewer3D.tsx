// The toolpath scene on the current printer's bed: the hub's bed model, else
// the file's plate, else the toolhead's reach.
import type { Plate } from '../../services/gcode/toolpath/facts';
import { usePrinterBedModel } from './bedModel';
import { useToolheadLimits, type ToolheadLimits } from './toolheadLimits';
import { ToolpathScene, type ToolpathSceneProps } from './ToolpathScene';
import type { BedModel } from './bedModel';

export interface GcodeViewer3DProps extends ToolpathSceneProps {
  plate?: Plate | null;
}

type Point = { x: number; y: number };

/** Bed size, origin and volume height from the first source that has them. */
export function bedOf(
  bed: BedModel | null,
  plate: Plate | null,
  limits: ToolheadLimits | null,
  plateHeight: number | null,
): { size: Point | null; origin: Point | null; height: number | null } {
  const fromPlate = plate ? { size: { x: plate.sizeX, y: plate.sizeY }, origin: { x: plate.minX, y: plate.minY } } : null;
  const source = bed ? { size: bed.size, origin: bed.min } : (fromPlate ?? (limits ? { size: limits.size, origin: limits.origin } : null));
  return { size: source?.size ?? null, origin: source?.origin ?? null, height: plateHeight ?? limits?.height ?? null };
}

export function GcodeViewer3D({ plate = null, plateHeight = null, brightness = 1, ...scene }: GcodeViewer3DProps) {
  const bed = usePrinterBedModel();
  const limits = useToolheadLimits(plateHeight === null || (!bed && !plate));
  const { size, origin, height } = bedOf(bed, plate, limits, plateHeight);
  return <ToolpathScene {...scene} brightness={brightness} bedMesh={bed} bedSize={size} bedOrigin={origin} plateHeight={height} />;
}
