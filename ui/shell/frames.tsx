// Frames of the providers that other features fill in. Each keeps the place and
// the interface the shell relies on; none does its feature's work yet.
import type { ReactNode } from 'react';

type Children = { children: ReactNode };

const passThrough = ({ children }: Children) => <>{children}</>;

export { VPNStatusProvider, VPNProvider, useVPN } from '../vpn';
export const PrinterCatalogProvider = passThrough;
export { BambuProvider as BambuPrintersProvider } from '../bambu/BambuProvider';
