// The providers the shell mounts around every page, taken from their features.
export { VPNStatusProvider, VPNProvider, useVPN } from '../services/vpn';
export { PrinterCatalogProvider } from '../services/printers/PrinterCatalogProvider';
export { BambuProvider as BambuPrintersProvider } from '../bambu/BambuProvider';
