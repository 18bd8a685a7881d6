// Frames of the providers that other features fill in. Each keeps the place and
// the interface the shell relies on; none does its feature's work yet.
import type { ReactNode } from 'react';

type Children = { children: ReactNode };
type EnabledChildren = Children & { enabled: boolean };

const passThroughEnabled = ({ children }: EnabledChildren) => <>{children}</>;

export const VPNStatusProvider = passThroughEnabled;
export { VPNProvider, useVPN } from './vpnFrame';
export { PrinterCatalogProvider } from '../fleet/PrinterCatalogProvider';
export { BambuProvider as BambuPrintersProvider } from '../bambu/BambuProvider';
