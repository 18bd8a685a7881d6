export { VPNStatusProvider, useVPNStatus } from './VPNStatusProvider';
export type { VPNStatusValue } from './VPNStatusProvider';
export { VPNProvider, useVPN } from './VPNProvider';
export type { VPNValue } from './VPNProvider';
export { disconnectIntent } from './disconnectIntent';
