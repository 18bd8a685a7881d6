// Requests to the companion service about the devices paired with a local
// printer: the list, approval with a role, and removal.
import { logger } from '../framework/logger';
import { COMPANION_PROXY_PORT } from '../services/printers/endpoint';

export interface PairedDevice {
  id: string;
  name: string;
  role: string;
  status: string;
}

export type ListOutcome = { state: 'ready'; devices: PairedDevice[] } | { state: 'unauthorized' | 'forbidden' | 'unreachable' };

export type ActionOutcome = { kind: 'ok' | 'gone' | 'forbidden' | 'unreachable' } | { kind: 'refused'; reason: string };

export const PAIR_TIMEOUT_MS = 10_000;
export const ROLES = ['operator', 'viewer', 'admin'] as const;

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

export function devicesOf(body: string): PairedDevice[] {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return [];
  }
  const list = typeof value === 'object' && value !== null ? (value as { devices?: unknown }).devices : undefined;
  if (!Array.isArray(list)) return [];
  return list
    .filter((d): d is PairedDevice => typeof d === 'object' && d !== null && ['id', 'name', 'role', 'status'].every((k) => isText((d as Record<string, unknown>)[k])))
    .map(({ id, name, role, status }) => ({ id, name, role, status }));
}

export const isPending = (device: PairedDevice) => device.status === 'pending';

export interface PairTarget {
  host: string;
  token: string;
}

// The host goes into the address as it is stored, a bare IPv6 address in brackets.
const base = (host: string) => `http://${host.includes(':') && !host.startsWith('[') ? `[${host}]` : host}:${COMPANION_PROXY_PORT}/quorvane/pair`;

function send(target: PairTarget, path: string, init: RequestInit = {}): Promise<Response> {
  const headers = new Headers(init.headers);
  headers.set('Authorization', `Bearer ${target.token}`);
  return fetch(base(target.host) + path, { ...init, headers, signal: AbortSignal.timeout(PAIR_TIMEOUT_MS) });
}

export async function listDevices(target: PairTarget): Promise<ListOutcome> {
  let response: Response;
  try {
    response = await send(target, '/devices');
  } catch (error) {
    logger.warn(`[pair-requests] ${target.host} не ответил: ${String(error)}`);
    return { state: 'unreachable' };
  }
  if (response.status === 401) return { state: 'unauthorized' };
  if (response.status === 403) return { state: 'forbidden' };
  if (!response.ok) {
    logger.warn(`[pair-requests] список устройств: ${response.status}`);
    return { state: 'unreachable' };
  }
  return { state: 'ready', devices: devicesOf(await response.text().catch(() => '')) };
}

async function act(target: PairTarget, path: string, init: RequestInit, what: 'подтверждение' | 'отзыв'): Promise<ActionOutcome> {
  let response: Response;
  try {
    response = await send(target, path, init);
  } catch (error) {
    const verb = what === 'подтверждение' ? 'подтверждение не дошло' : 'отзыв не дошёл';
    logger.warn(`[pair-requests] ${verb} до ${target.host}: ${String(error)}`);
    return { kind: 'unreachable' };
  }
  if (response.status === 403) return { kind: 'forbidden' };
  if (response.status === 404) return { kind: 'gone' };
  if (response.status === 400) {
    let reason = 'refused';
    try {
      const error = (JSON.parse(await response.text()) as { error?: unknown }).error;
      if (typeof error === 'string') reason = error;
    } catch {
      // not JSON: the plain reason
    }
    return { kind: 'refused', reason };
  }
  if (response.ok) return { kind: 'ok' };
  logger.warn(`[pair-requests] ${what}: ${response.status}`);
  return { kind: 'unreachable' };
}

export const approveDevice = (target: PairTarget, id: string, role: string) =>
  act(target, `/${encodeURIComponent(id)}/approve`, { method: 'POST', body: JSON.stringify({ role }), headers: { 'Content-Type': 'application/json' } }, 'подтверждение');

export const removeDevice = (target: PairTarget, id: string) => act(target, `/${encodeURIComponent(id)}`, { method: 'DELETE' }, 'отзыв');

/** The message an action leaves in the panel: a translation key, the refusal's own text, or null. */
export function actionMessage(outcome: ActionOutcome): { key: string } | { text: string } | null {
  switch (outcome.kind) {
    case 'refused':
      return { text: outcome.reason };
    case 'forbidden':
      return { key: 'pairedDevices.notOwner' };
    case 'unreachable':
      return { key: 'pairedDevices.unreachable' };
    default:
      return null;
  }
}
