// Rules of the access-code form, free of React.
import { secretRefusalKey, secretRefusalOf } from '../services/hub/authErrors';

export const ACCESS_CODE = /^[0-9A-Za-z]{8}$/;

export const isAccessCode = (code: string) => ACCESS_CODE.test(code);

const SETUP_CODES = new Set(['invalid_code', 'auth_failed', 'developer_mode_off', 'unreachable', 'not_bambu', 'serial_mismatch', 'timeout', 'invalid_host', 'not_found']);

/** The text key of a rejected save. */
export function rejectionKey(rejection: unknown): string {
  const refusal = secretRefusalOf(rejection);
  if (refusal) return secretRefusalKey(refusal);
  const code = String(rejection);
  if (code === 'duplicate') return 'bambu.duplicate';
  return SETUP_CODES.has(code) ? `bambu.setup.${code}` : 'bambu.addFailed';
}

/** The guide step (0-based) a rejection points to, if any. */
export function rejectionGuideStep(rejection: unknown): number | null {
  if (rejection === 'auth_failed') return 3;
  if (rejection === 'developer_mode_off') return 2;
  return null;
}

/** The name to save: the trimmed entry, else the name the form started with. */
export function nameToSave(entered: string, initialName: string | undefined): string | undefined {
  return entered.trim() || initialName;
}
