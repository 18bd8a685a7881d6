// Text tables kept by the feature areas (`ui/<area>/texts.ts`), one entry per
// area. Groups may be shared: `pp` is filled by several areas.
import { bambuTexts } from '../bambu/texts';
import { layoutTexts } from '../layout/texts';
import { printerPageTexts } from '../printer/page/texts';
import type { AreaTexts } from './merge';
import { vpnTexts } from '../vpn/texts';

export const areaTexts: readonly AreaTexts[] = [
  bambuTexts,
  layoutTexts,
  printerPageTexts,
  vpnTexts,
];
