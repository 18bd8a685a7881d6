// Text tables kept by the feature areas (`ui/<area>/texts.ts`), one entry per
// area, handed to the translations at start. Groups may be shared: `pp` is
// filled by several areas.
import { bambuTexts } from '../bambu/texts';
import { camerasTexts } from '../printer/cameras/texts';
import { fleetTexts } from '../fleet/texts';
import { gcodeTexts } from '../gcode/texts';
import { layoutTexts } from './texts';
import { miravellTexts } from '../miravell/texts';
import { filamentTexts } from '../printer/filament/texts';
import { printerPageTexts } from '../printer/page/texts';
import { printPreviewTexts } from '../printer/preview/texts';
import { widgetsTexts } from '../printer/widgets/texts';
import { productionTexts } from '../production/texts';
import { recordingsTexts } from '../recordings/texts';
import { reportTexts } from '../report/texts';
import { vpnTexts } from '../vpn/texts';
import { dockTexts } from '../workshop/dock/texts';
import type { AreaTexts } from '../services/i18n/merge';

export const areaTexts: readonly AreaTexts[] = [
  bambuTexts,
  camerasTexts,
  fleetTexts,
  gcodeTexts,
  layoutTexts,
  miravellTexts,
  filamentTexts,
  printerPageTexts,
  printPreviewTexts,
  productionTexts,
  recordingsTexts,
  reportTexts,
  vpnTexts,
  widgetsTexts,
  dockTexts,
];
