// Reading hub failures back: the "HTTP nnn: …" error texts of the hub API
// client, the marker of a feature the server does not offer, and the
// server's own message inside a JSON error body.
import { asObject } from '../kit/wire';

export const Unavailable = 'unavailable' as const;
export type Unavailable = typeof Unavailable;

function errorText(error: unknown): string | null {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : null;
}

export function httpStatusOf(error: unknown): number | null {
  const match = /^HTTP (\d{3})\b/.exec(errorText(error) ?? '');
  return match ? Number(match[1]) : null;
}

export function isFeatureUnavailable(error: unknown): boolean {
  const text = errorText(error) ?? '';
  return text.startsWith('HTTP 404') || text.startsWith('HTTP 503');
}

/** The server's `message`, `error` or `detail` of a JSON body, the plain text otherwise, else `fallback`. */
export function serverMessageOf(error: unknown, fallback: string): string {
  if (!(error instanceof Error)) return fallback;
  const text = error.message.replace(/^HTTP \d{3}: ?/, '');
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text.trim() === '' ? fallback : text;
  }
  const body = asObject(parsed);
  for (const key of ['message', 'error', 'detail']) {
    const value = body?.[key];
    if (typeof value === 'string' && value !== '') return value;
  }
  return fallback;
}

/** Runs a read that may meet a server without the feature: 404 and 503 answer `Unavailable`. */
export async function orUnavailable<T>(read: () => Promise<T>): Promise<T | Unavailable> {
  try {
    return await read();
  } catch (error) {
    if (isFeatureUnavailable(error)) return Unavailable;
    throw error;
  }
}
