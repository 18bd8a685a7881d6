// Configuration of the interface. The hub and sign-in origins start as the
// build's values; inside the shell, start-up replaces them with the backend's
// (which a test run may point at local fakes) before anything is drawn.
export let API_BASE_URL = 'https://hub.kelvora.tech';
export let AUTHENTIK_BASE_URL = 'https://id.kelvora.tech';
export const IS_DEV = false;
/** Name of the desktop framework, as it appears in the hub user agent. */
export const FRAMEWORK_NAME = 'Kelvora Framework';
/** The maker's public web site (terms, privacy, support, account pages). */
export const MAKER_SITE_URL = 'https://kelvora.tech';
/** The printer vendor's help site (build setting KELVORA_VENDOR_HELP_ORIGIN). */
export const VENDOR_HELP_ORIGIN = 'https://wiki.bambulab.com';
/** The public STUN server that camera WebRTC gathers candidates with. */
export const STUN_SERVER_URL = 'stun:stun.kelvora.tech:3478';

export interface BackendHosts {
  hub: string;
  id: string;
}

function isOrigin(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  try {
    const url = new URL(value);
    return (url.protocol === 'https:' || url.protocol === 'http:') && url.origin === value;
  } catch {
    return false;
  }
}

/** Takes the origins the backend answered; anything that is not a bare origin keeps the build's value. */
export function applyBackendHosts(hosts: unknown): void {
  const record = (typeof hosts === 'object' && hosts !== null ? hosts : {}) as Partial<Record<keyof BackendHosts, unknown>>;
  if (isOrigin(record.hub)) API_BASE_URL = record.hub;
  if (isOrigin(record.id)) AUTHENTIK_BASE_URL = record.id;
}
