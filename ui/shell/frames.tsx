// Frames of the providers that other features fill in. Each keeps the place and
// the interface the shell relies on; none does its feature's work yet.
import type { ReactNode } from 'react';

type Children = { children: ReactNode };
type EnabledChildren = Children & { enabled: boolean };

const passThrough = ({ children }: Children) => <>{children}</>;
const passThroughEnabled = ({ children }: EnabledChildren) => <>{children}</>;

export const UpdatePrompt = () => null;
export const WhatsNewProvider = passThrough;
export const FileDropProvider = passThroughEnabled;
export { VPNStatusProvider, VPNProvider } from '../vpn';
export const PrinterCatalogProvider = passThrough;
export const BambuPrintersProvider = passThrough;
