// Failure texts as the VPN screens show them.

/** The error string itself, else its message, else the fallback. */
export function failureText(error: unknown, fallback = ''): string {
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message || fallback;
  }
  return fallback;
}

export const isKeyMismatch = (text: string | null | undefined) => (text ?? '').includes('PUBLIC_KEY_MISMATCH');
