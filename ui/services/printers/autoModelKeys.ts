// Model keys detected on printer pages, per route id; "none" records that
// detection found nothing. Unreadable storage counts as empty.
const KEY = 'kelvora.autoModelKeys';
const listeners = new Set<() => void>();

function readAll(): Record<string, string> {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(KEY) ?? '{}');
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, string>) : {};
  } catch {
    return {};
  }
}

export function readAutoModelKey(routeId: string): string | null {
  const key = readAll()[routeId];
  return typeof key === 'string' && key !== 'none' ? key : null;
}

export const hasAutoModelKey = (routeId: string) => Object.prototype.hasOwnProperty.call(readAll(), routeId);

export function writeAutoModelKey(routeId: string, key: string | null): void {
  try {
    localStorage.setItem(KEY, JSON.stringify({ ...readAll(), [routeId]: key ?? 'none' }));
  } catch {
    // A detection that is not kept runs again on the next visit.
  }
  for (const listener of [...listeners]) listener();
}

export function subscribeAutoModelKeys(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
