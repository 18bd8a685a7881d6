// Text tables kept by the feature areas (`ui/<area>/texts.ts`), one entry per
// area. Groups may be shared: `pp` is filled by several areas.
import { bambuTexts } from '../bambu/texts';
import { printerPageTexts } from '../printer/page/texts';
import { filamentTexts } from '../printer/filament/texts';
import type { AreaTexts } from './merge';

export const areaTexts: readonly AreaTexts[] = [
  bambuTexts,
  printerPageTexts,
  filamentTexts,
];
