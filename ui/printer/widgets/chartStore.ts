// Temperature points per printer base URL, kept for the whole run and in
// local storage; points taken before the URL is known wait under a placeholder.
import { MAX_POINTS, PENDING_KEY, readStoredPoints, STORAGE_PREFIX, type Point } from './tempChart';

const memory = new Map<string, Point[]>();
const historyLoaded = new Set<string>();

export function pointsOf(baseUrl: string | null): Point[] {
  const key = baseUrl || PENDING_KEY;
  let points = memory.get(key);
  if (!points) {
    points = [];
    if (key !== PENDING_KEY) {
      try {
        points = readStoredPoints(localStorage.getItem(STORAGE_PREFIX + key));
      } catch {
        points = [];
      }
      const pending = memory.get(PENDING_KEY);
      if (!points.length && pending?.length) {
        points = pending;
        memory.delete(PENDING_KEY);
      }
    }
    memory.set(key, points);
  }
  return points;
}

export function setPoints(baseUrl: string | null, points: Point[]): void {
  memory.set(baseUrl || PENDING_KEY, points.slice(-MAX_POINTS));
}

export function persistPoints(baseUrl: string | null): void {
  if (!baseUrl) return;
  try {
    localStorage.setItem(STORAGE_PREFIX + baseUrl, JSON.stringify(memory.get(baseUrl) ?? []));
  } catch {
    // the points stay in memory
  }
}

/** True the first time it is asked for a base URL in this run. */
export function claimHistoryLoad(baseUrl: string): boolean {
  if (historyLoaded.has(baseUrl)) return false;
  historyLoaded.add(baseUrl);
  return true;
}

export function releaseHistoryLoad(baseUrl: string): void {
  historyLoaded.delete(baseUrl);
}
