// The hub's account deletion request: its wire form and the two calls.
import { asMember, asObject } from '../kit/wire';
import { hubRequest } from '../services/hub/apiClient';

export const DELETION_PATH = '/api/user/deletion-request';
export const DELETION_DAYS = 30;
export const REASON_LIMIT = 500;

const STATUSES = ['pending', 'approved', 'rejected', 'completed'] as const;

export interface DeletionRequest {
  id: string;
  status: (typeof STATUSES)[number];
  createdAt: string | null;
}

/** The `request` member of an answer body; null when it holds no valid request. */
export function readDeletionRequest(body: unknown): DeletionRequest | null {
  const request = asObject(asObject(body)?.request);
  const status = asMember(request?.status, STATUSES);
  if (!request || !status) return null;
  const id = request.id === undefined || request.id === null ? '' : String(request.id);
  return { id, status, createdAt: typeof request.created_at === 'string' ? request.created_at : null };
}

export const isActive = (request: DeletionRequest | null): request is DeletionRequest => request !== null && request.status !== 'rejected';

async function bodyOf(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

export async function readDeletion(token: string | null): Promise<DeletionRequest | null> {
  const response = await hubRequest(DELETION_PATH, { method: 'GET' }, token);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return readDeletionRequest(await bodyOf(response));
}

export async function fileDeletion(token: string | null, reason: string): Promise<{ request: DeletionRequest | null; existed: boolean }> {
  const trimmed = reason.trim();
  const body = JSON.stringify({ reason: trimmed === '' ? null : trimmed });
  const response = await hubRequest(DELETION_PATH, { method: 'POST', body }, token);
  if (!response.ok && response.status !== 409) throw new Error(`HTTP ${response.status}`);
  return { request: readDeletionRequest(await bodyOf(response)), existed: response.status === 409 };
}

/** Day, full month name and year in the interface language; null for no valid date. */
export function filedOnDate(createdAt: string | null, language: string): string | null {
  if (createdAt === null) return null;
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return null;
  return new Intl.DateTimeFormat(language, { day: 'numeric', month: 'long', year: 'numeric' }).format(date);
}
