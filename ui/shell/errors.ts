// Error values of IPC calls and hub requests: one normal form, and the
// status and server message read back out of "HTTP <status>: <text>".

export function toError(value: unknown): Error {
  if (value instanceof Error) return value;
  return new Error(typeof value === 'string' ? value : JSON.stringify(value) ?? String(value));
}

const HTTP_PREFIX = /^HTTP (\d{3})(?::\s?)?/;

export function httpStatusOf(error: unknown): number | null {
  const match = error instanceof Error ? HTTP_PREFIX.exec(error.message) : null;
  return match ? Number(match[1]) : null;
}

export function isUnavailableStatus(error: unknown): boolean {
  const status = httpStatusOf(error);
  return status === 404 || status === 503;
}

export function serverMessageOf(error: unknown, fallback: string): { message: string } {
  if (!(error instanceof Error)) return { message: fallback };
  const rest = error.message.replace(HTTP_PREFIX, '').trim();
  try {
    const parsed: unknown = JSON.parse(rest);
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) {
      const record = parsed as Record<string, unknown>;
      const found = [record.message, record.error, record.detail].find((v): v is string => typeof v === 'string' && v !== '');
      return { message: found ?? fallback };
    }
  } catch {
    // Not JSON: the text itself.
  }
  return { message: rest || fallback };
}
