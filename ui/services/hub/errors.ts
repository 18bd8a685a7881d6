// Error values of IPC calls and hub requests: one normal form, the status and
// server message read back out of "HTTP <status>: <text>", and the marker of
// a feature the server does not offer.
import { asObject } from '../../kit/wire';

export function toError(value: unknown): Error {
  if (value instanceof Error) return value;
  return new Error(typeof value === 'string' ? value : (JSON.stringify(value) ?? String(value)));
}

export const Unavailable = 'unavailable' as const;
export type Unavailable = typeof Unavailable;

const HTTP_PREFIX = /^HTTP (\d{3})(?::\s?)?/;

function errorText(error: unknown): string | null {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : null;
}

export function httpStatusOf(error: unknown): number | null {
  const match = HTTP_PREFIX.exec(errorText(error) ?? '');
  return match ? Number(match[1]) : null;
}

/** HTTP 404 and 503: the server has no such feature (yet) or cannot answer for it. */
export function isFeatureUnavailable(error: unknown): boolean {
  const status = httpStatusOf(error);
  return status === 404 || status === 503;
}

/** The server's `message`, `error` or `detail` of a JSON body, the plain text otherwise, else `fallback`. */
export function serverMessageOf(error: unknown, fallback: string): string {
  if (!(error instanceof Error)) return fallback;
  const rest = error.message.replace(HTTP_PREFIX, '').trim();
  let parsed: unknown;
  try {
    parsed = JSON.parse(rest);
  } catch {
    return rest || fallback;
  }
  const body = asObject(parsed);
  if (!body) return rest || fallback;
  const found = [body.message, body.error, body.detail].find((v): v is string => typeof v === 'string' && v !== '');
  return found ?? fallback;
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
