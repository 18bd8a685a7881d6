// The hub's enrollment tickets and device list, and the printer's own login
// name read from Klipper's path for the SSH hint.
import { hubRequest } from '../services/hub/apiClient';
import { deviceAnswerOf, readTicket, readTicketStatus, CONSENT_VERSION, type DeviceAnswer, type Ticket, type TicketStatus } from './enrollment';

export class EnrollmentError extends Error {
  constructor(
    readonly status: number | null,
    message: string,
  ) {
    super(message);
  }
}

async function call(path: string, token: string, init: RequestInit, signal: AbortSignal): Promise<unknown> {
  const response = await hubRequest(path, { ...init, signal }, token);
  if (!response.ok) throw new EnrollmentError(response.status, `Enrollment HTTP ${response.status}`);
  return response.json();
}

export interface TicketRequest {
  printerName: string;
  modelKey: string | null;
}

export async function issueTicket(request: TicketRequest, token: string, signal: AbortSignal): Promise<Ticket> {
  const body = JSON.stringify({ printer_name: request.printerName, printer_model_key: request.modelKey, consent_version: CONSENT_VERSION });
  const ticket = readTicket(await call('/api/v1/enrollment-tickets', token, { method: 'POST', body }, signal));
  if (!ticket) throw new EnrollmentError(null, 'Invalid enrollment ticket');
  return ticket;
}

export async function ticketStatus(ticketId: number, token: string, signal: AbortSignal): Promise<TicketStatus> {
  const status = readTicketStatus(await call(`/api/v1/enrollment-tickets/${encodeURIComponent(String(ticketId))}`, token, { method: 'GET' }, signal), ticketId);
  if (!status) throw new EnrollmentError(null, 'Invalid enrollment status');
  return status;
}

export async function deviceState(deviceId: number, token: string, signal: AbortSignal): Promise<DeviceAnswer> {
  const answer = deviceAnswerOf(await call('/api/v1/devices', token, { method: 'GET' }, signal), deviceId);
  if (!answer) throw new EnrollmentError(null, 'Invalid device list');
  return answer;
}
