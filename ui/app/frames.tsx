// The providers the shell mounts around every page, taken from their features.
export { VPNStatusProvider, VPNProvider, useVPN } from '../vpn';
export { PrinterCatalogProvider } from '../fleet/PrinterCatalogProvider';
export { BambuProvider as BambuPrintersProvider } from '../bambu/BambuProvider';
