// The hub requests of the printer access settings.
import { hubDelete, hubGet, hubPost, hubPut } from '../services/hub/apiClient';
import { unwrapEnvelope } from '../services/hub/apiEnvelope';
import { myAccessOf, pendingInvitations, userListOf, type AccessEntry, type Invitation, type MyAccess, type UserRecord } from './access';

const device = (id: number | string) => `/api/v1/devices/${encodeURIComponent(String(id))}/access`;

function writer(token: string | null): string {
  if (!token) throw new Error('Not authenticated');
  return token;
}

export async function readMyAccess(id: number | string, token: string | null): Promise<MyAccess | null> {
  return myAccessOf(unwrapEnvelope(await hubGet(`${device(id)}/me`, token)));
}

export async function readAccessList(id: number | string, token: string | null): Promise<AccessEntry[]> {
  const entries = (unwrapEnvelope(await hubGet(device(id), token)) as { entries?: unknown } | null)?.entries;
  return Array.isArray(entries) ? (entries as AccessEntry[]) : [];
}

export async function lookupUsers(subs: string[], token: string | null): Promise<UserRecord[]> {
  return userListOf(await hubPost('/api/v1/users/lookup', { subs }, token));
}

export const readMembers = (token: string | null) => hubGet<unknown>('/api/v1/company/members', token);

export async function readInvitations(token: string | null): Promise<Invitation[]> {
  return pendingInvitations(await hubGet('/api/v1/company/invitations', token), Date.now());
}

export const grantAccess = (id: number | string, body: { user_sub: string; role: string; expires_at?: string }, token: string | null) => hubPost(device(id), body, writer(token));

export const changeAccess = (id: number | string, sub: string, body: { role: string; expires_at: string | null }, token: string | null) =>
  hubPut(`${device(id)}/${encodeURIComponent(sub)}`, body, writer(token));

export const revokeAccess = (id: number | string, sub: string, token: string | null) => hubDelete(`${device(id)}/${encodeURIComponent(sub)}`, writer(token));

export const invite = (email: string, role: string, token: string | null) => hubPost<Invitation>('/api/v1/company/invitations', { email, role }, writer(token));

export const resendInvite = (publicId: string, token: string | null) =>
  hubPost<Invitation>(`/api/v1/company/invitations/${encodeURIComponent(publicId)}/resend`, {}, writer(token));
