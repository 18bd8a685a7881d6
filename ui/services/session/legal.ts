// Addresses of the maker's legal and support pages and the accepted terms version.
import { MAKER_SITE_URL } from '../hub/config';

export const SITE_BASE = MAKER_SITE_URL;
export const TERMS_URL = `${SITE_BASE}/terms`;
export const PRIVACY_URL = `${SITE_BASE}/privacy`;
export const SUPPORT_URL = `${SITE_BASE}/#contact`;
export const TERMS_VERSION = '2026-08-12';
export const TERMS_ACCEPTED_FIELD = 'attributes.terms_accepted_version';
