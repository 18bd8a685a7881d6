// Text tables kept by the feature areas (`ui/<area>/texts.ts`), one entry per
// area. Groups may be shared: `pp` is filled by several areas.
import type { AreaTexts } from './merge';
import { widgetsTexts } from '../printer/widgets/texts';

export const areaTexts: readonly AreaTexts[] = [widgetsTexts];
