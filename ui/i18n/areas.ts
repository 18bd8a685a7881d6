// Text tables kept by the feature areas (`ui/<area>/texts.ts`), one entry per
// area. Groups may be shared: `pp` is filled by several areas.
import { gcodeTexts } from '../gcode/texts';
import type { AreaTexts } from './merge';

export const areaTexts: readonly AreaTexts[] = [gcodeTexts];
