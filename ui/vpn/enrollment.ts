// The remote-access enrollment as one reducer: the hub's ticket moves from
// issued to bound and online, with the failures the hub can answer.

export interface Ticket {
  ticket_id: number;
  expires_at: number;
  channel: string;
  install_command: string | null;
}

export interface TicketStatus {
  ticket_id: number;
  state: 'pending' | 'bound' | 'expired' | 'refused';
  tunnel_up: boolean;
  device_id: number | null;
  enroll_status?: string;
}

export interface Connecting {
  ticket: Ticket;
  since: number;
  deviceId: number | null;
  pollDevice: boolean;
}

export type FailurePhase = 'unavailable' | 'limited' | 'missing' | 'owned' | 'suspended';

type Pending = { phase: 'pending'; ticket: Ticket; renewed: boolean };
type InConnecting = { phase: 'connecting' } & Connecting;

export type EnrollmentState =
  | { phase: 'issuing'; renewed: boolean }
  | Pending
  | InConnecting
  | ({ phase: 'timeout' } & Connecting)
  | ({ phase: 'inaccessible' } & Connecting)
  | { phase: 'ready'; deviceId: number; channel: string }
  | { phase: FailurePhase };

export type DeviceAnswer = 'online' | 'offline' | 'inaccessible';

export type EnrollmentEvent =
  | { type: 'issued'; ticket: Ticket }
  | { type: 'error'; reason: 'unavailable' | 'limited' | 'missing' }
  | { type: 'retry'; now: number }
  | { type: 'timeout' }
  | { type: 'device'; status: DeviceAnswer }
  | { type: 'status'; value: TicketStatus; now: number };

export const INITIAL_ENROLLMENT: EnrollmentState = { phase: 'issuing', renewed: false };

export const CONNECT_LIMIT_MS = 180_000;
export const POLL_MS = 3_000;

function statusRule(state: Pending | InConnecting, value: TicketStatus, now: number): EnrollmentState {
  if (value.enroll_status === 'device_suspended') return { phase: 'suspended' };
  if (value.state === 'refused' || value.enroll_status === 'device_owned') return { phase: 'owned' };
  if (value.state === 'expired') {
    if (state.phase === 'pending') return { phase: 'issuing', renewed: true };
    return state.deviceId === null ? { phase: 'missing' } : { ...state, pollDevice: true };
  }
  if (value.state !== 'bound') return state;
  const ticket = state.ticket;
  if (value.tunnel_up && value.device_id !== null) return { phase: 'ready', deviceId: value.device_id, channel: ticket.channel };
  const connecting: InConnecting = state.phase === 'pending' ? { phase: 'connecting', ticket, since: now, deviceId: null, pollDevice: false } : state;
  if (value.device_id === null && (value.tunnel_up || connecting.deviceId !== null)) return { ...connecting, phase: 'inaccessible' };
  return { ...connecting, deviceId: value.device_id };
}

export function enrollmentReducer(state: EnrollmentState, event: EnrollmentEvent): EnrollmentState {
  switch (event.type) {
    case 'issued':
      if (state.phase !== 'issuing') return state;
      return event.ticket.install_command ? { phase: 'pending', ticket: event.ticket, renewed: state.renewed } : { phase: 'unavailable' };
    case 'error':
      if (event.reason === 'missing' && state.phase === 'connecting' && state.deviceId !== null) return { ...state, pollDevice: true };
      return { phase: event.reason };
    case 'retry':
      if (state.phase === 'timeout' || state.phase === 'inaccessible') return { ...state, phase: 'connecting', since: event.now };
      return INITIAL_ENROLLMENT;
    case 'timeout':
      return state.phase === 'connecting' ? { ...state, phase: 'timeout' } : state;
    case 'device':
      if (state.phase !== 'connecting' || !state.pollDevice || state.deviceId === null) return state;
      if (event.status === 'inaccessible') return { ...state, phase: 'inaccessible' };
      if (event.status === 'online') return { phase: 'ready', deviceId: state.deviceId, channel: state.ticket.channel };
      return state;
    case 'status':
      if (state.phase !== 'pending' && state.phase !== 'connecting') return state;
      if (event.value.ticket_id !== state.ticket.ticket_id) return state;
      return statusRule(state, event.value, event.now);
  }
}

/** The current step of the three-step indicator (0 copy, 1 paste, 2 done). */
export function currentStep(state: EnrollmentState, copiedTicketId: number | null): number {
  switch (state.phase) {
    case 'ready':
      return 2;
    case 'pending':
      return copiedTicketId === state.ticket.ticket_id ? 1 : 0;
    case 'connecting':
    case 'timeout':
    case 'inaccessible':
      return 1;
    default:
      return 0;
  }
}

const positiveInt = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value) && value > 0;

/** The hub's ticket, or null when it is not a valid one. */
export function readTicket(value: unknown): Ticket | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (!positiveInt(v.ticket_id) || typeof v.channel !== 'string' || typeof v.expires_at !== 'number') return null;
  if (v.install_command !== null && typeof v.install_command !== 'string') return null;
  return { ticket_id: v.ticket_id, expires_at: v.expires_at, channel: v.channel, install_command: v.install_command };
}

const STATES = new Set(['pending', 'bound', 'expired', 'refused']);

/** The hub's status of the polled ticket, or null when it is not a valid one. */
export function readTicketStatus(value: unknown, ticketId: number): TicketStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v.ticket_id !== ticketId || typeof v.state !== 'string' || !STATES.has(v.state) || typeof v.tunnel_up !== 'boolean') return null;
  if (v.device_id !== null && !positiveInt(v.device_id)) return null;
  const status: TicketStatus = { ticket_id: ticketId, state: v.state as TicketStatus['state'], tunnel_up: v.tunnel_up, device_id: v.device_id };
  if (typeof v.enroll_status === 'string') status.enroll_status = v.enroll_status;
  return status;
}

/** The awaited device's state in the hub's device list; null when the list is not one. */
export function deviceAnswerOf(value: unknown, deviceId: number): DeviceAnswer | null {
  const devices = typeof value === 'object' && value !== null ? (value as { devices?: unknown }).devices : undefined;
  if (!Array.isArray(devices)) return null;
  const device = devices.find((d) => typeof d === 'object' && d !== null && ((d as Record<string, unknown>).id ?? (d as Record<string, unknown>).device_id) === deviceId);
  if (!device) return 'inaccessible';
  return (device as { vpn?: { online?: unknown } }).vpn?.online === true ? 'online' : 'offline';
}

const LOGIN = /^\/home\/([a-zA-Z_][a-zA-Z0-9_.-]*)\//;
const HOST = /^[a-zA-Z0-9][a-zA-Z0-9.-]*$/;

/** The printer's login from Klipper's path, or null. */
export function loginFromKlipperPath(path: unknown): string | null {
  return typeof path === 'string' ? (LOGIN.exec(path)?.[1] ?? null) : null;
}

/** The SSH login hint's command, or null when the host is not a plain name or address. */
export function sshHintCommand(host: string, login: string | null): string | null {
  return HOST.test(host) ? `ssh ${login ?? 'pi'}@${host}` : null;
}

export const UNINSTALL_COMMAND = 'sudo sh /usr/local/lib/kelvora/install.sh --uninstall';
export const CONSENT_VERSION = 'install-core-2026-11-30';
