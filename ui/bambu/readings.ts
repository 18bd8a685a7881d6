// Rules of the readings view, free of React.
import type { Temp } from '../services/printers/bambu/types';

export const OFFLINE_REFRESH_MS = 30_000;

/** Whole minutes since the state was observed (Unix seconds), never below 0. */
export function minutesSince(observedAt: number, nowSec: number): number {
  return Math.max(0, Math.floor((nowSec - observedAt) / 60));
}

/** Remaining time in hours and minutes, rounded up to the minute. */
export function remainingParts(seconds: number): { hours: number; minutes: number } {
  const total = Math.ceil(seconds / 60);
  return { hours: Math.floor(total / 60), minutes: total % 60 };
}

/** "215 / 220 °C", or "24 °C" without a target; a temperature the backend could not give reads "—". */
export function temperatureText(temp: Temp): string {
  if (temp.current === null) return '—';
  const target = temp.target !== null && temp.target > 0 ? ` / ${temp.target}` : '';
  return `${temp.current}${target} °C`;
}
