// Fixed configuration of the interface. The hub hosts live here only, so a
// test build can swap this one module for its own values.
export const API_BASE_URL = 'https://hub.kelvora.tech';
export const AUTHENTIK_BASE_URL = 'https://id.kelvora.tech';
export const IS_DEV = false;

/** Name of the desktop framework, as it appears in the hub user agent. */
export const FRAMEWORK_NAME = 'Kelvora Framework';
/** The maker's public web site (terms, privacy, support, account pages). */
export const MAKER_SITE_URL = 'https://kelvora.tech';
/** The printer vendor's help site (build setting KELVORA_VENDOR_HELP_ORIGIN). */
export const VENDOR_HELP_ORIGIN = 'https://wiki.bambulab.com';
/** The public STUN server that camera WebRTC gathers candidates with. */
export const STUN_SERVER_URL = 'stun:stun.kelvora.tech:3478';
