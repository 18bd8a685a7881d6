// The Bambu pieces other screens use. The views are chunks of their own,
// fetched on first use; `BambuPrinterPage` is mounted by no route.
import { lazy } from 'react';

export { BambuProvider, BambuContext, inactiveBambu, useBambu, type BambuContextValue } from './BambuProvider';
export { openBambuConnectHelp, UNSUPPORTED } from '../services/printers/bambu/api';
export { bambuPlatform, lanControlEnabled } from '../services/printers/bambu/gates';
export type { BambuPrinter } from './records';
export type * from '../services/printers/bambu/types';

export const BambuReadings = lazy(() => import('./BambuReadings'));
export const BambuGuide = lazy(() => import('./BambuGuide'));
export const AccessCodeForm = lazy(() => import('./AccessCodeForm'));
export const BambuPrinterPage = lazy(() => import('./BambuPrinterPage'));
