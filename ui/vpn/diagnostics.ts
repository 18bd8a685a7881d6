// What the VPN page shows: the displayed state from the status snapshot and
// the diagnostics card's lines from the configuration and runtime counters.
import { formatNumber } from '../kit/format';
import type { VPNStatusRecord } from '../services/hub/backendApi';

export type DisplayedState = 'connected' | 'connecting' | 'error' | 'disconnected';

export function displayedState(snapshot: VPNStatusRecord): DisplayedState {
  if (snapshot.connected) return 'connected';
  if (snapshot.status === 'connecting' || snapshot.status === 'disconnecting') return 'connecting';
  if (snapshot.error) return 'error';
  return 'disconnected';
}

/** A status answer that says the tunnel is up, in any of the backend's forms. */
export function answersConnected(answer: unknown): boolean {
  if (answer === 'Connected') return true;
  if (typeof answer !== 'object' || answer === null) return false;
  return 'Connected' in answer || (answer as { status?: unknown }).status === 'connected';
}

export const HEALTHY_HANDSHAKE_S = 180;

export interface Line {
  key: string;
  values?: Record<string, unknown>;
  tone?: 'good' | 'warn';
}

export function handshakeLine(failure: string | null, age: unknown): Line {
  // The backend's own words ("Tunnel is not running") follow a sentence in the interface language.
  if (failure !== null) return failure === '' ? { key: 'vpn.diagnostics.noData' } : { key: 'vpn.diagnostics.unreadable', values: { reason: failure } };
  if (typeof age !== 'number' || !Number.isFinite(age)) return { key: 'vpn.diagnostics.unknown' };
  if (age < 0) return { key: 'vpn.diagnostics.never' };
  if (age < HEALTHY_HANDSHAKE_S) return { key: 'vpn.diagnostics.secondsAgo', values: { seconds: age }, tone: 'good' };
  return { key: 'vpn.diagnostics.minutesAgo', values: { minutes: Math.floor(age / 60) }, tone: 'warn' };
}

export function formatTraffic(bytes: number, language: string): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${formatNumber(bytes / 1024, 1, language)} KB`;
  return `${formatNumber(bytes / (1024 * 1024), 1, language)} MB`;
}

/** Every route of the configuration's list, entries split at commas and trimmed. */
export function routesOf(allowedIps: unknown): string[] {
  if (!Array.isArray(allowedIps)) return [];
  return allowedIps
    .filter((item): item is string => typeof item === 'string')
    .flatMap((item) => item.split(','))
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

const textOf = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const field = (record: unknown, key: string): unknown => (typeof record === 'object' && record !== null ? (record as Record<string, unknown>)[key] : undefined);

export const addressOf = (config: unknown) => textOf(field(config, 'address')) ?? '—';
export const serverOf = (config: unknown, runtime: unknown) => textOf(field(runtime, 'endpoint')) ?? textOf(field(config, 'server_endpoint')) ?? '—';
export { field as recordField };
