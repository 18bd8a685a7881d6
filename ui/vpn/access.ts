// Rules of the printer access settings: company members merged per person,
// the labels of a user, the hub's error text and the expiry dates.
import { sameDay } from '../kit/controls/calendar';
import { ROLE_COLOURS } from '../styles/palette';

export interface MyAccess {
  role: string;
  modules: string[];
  effective_modules: string[];
}

export interface AccessEntry {
  id?: unknown;
  user_sub: string;
  role: string;
  granted_by?: string | null;
  expires_at?: string | null;
}

export interface UserRecord {
  sub: string;
  email?: string | null;
  name?: string | null;
}

export interface CompanyMember {
  sub: string;
  email: string;
  name: string;
  role: string;
}

export interface Invitation {
  public_id: string;
  email: string;
  role: string;
  status: string;
  expires_at: string;
  email_sent?: boolean;
}

export const DEVICE_ROLES = ['admin', 'operator', 'viewer'] as const;
export type DeviceRole = (typeof DEVICE_ROLES)[number];
export const roleColour = (role: string) => ROLE_COLOURS[role] ?? ROLE_COLOURS.viewer!;

const COMPANY_RANK: Record<string, number> = { OrgAdmin: 4, Service: 3, Operator: 2, Viewer: 1 };
const rank = (role: unknown) => (typeof role === 'string' ? (COMPANY_RANK[role] ?? 0) : 0);

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const isRealSub = (sub: string) => sub !== '' && !/^\d+$/.test(sub);
const mailKey = (email: string) => email.trim().toLowerCase();

/** One member per person: entries sharing an e-mail (any case) or a real sub are joined, transitively. */
export function mergeMembers(raw: unknown): CompanyMember[] {
  if (!Array.isArray(raw)) return [];
  const entries = raw
    .filter((m): m is Record<string, unknown> => typeof m === 'object' && m !== null)
    .map((m) => ({ sub: text(m.sub), email: text(m.email), name: text(m.name), role: text(m.role) }));
  // Union-find over the entries' positions.
  const parent = entries.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i])));
  const union = (a: number, b: number) => {
    const [ra, rb] = [find(a), find(b)];
    if (ra !== rb) parent[Math.max(ra, rb)] = Math.min(ra, rb);
  };
  const byMail = new Map<string, number>();
  const bySub = new Map<string, number>();
  entries.forEach((entry, i) => {
    const mail = mailKey(entry.email);
    if (mail !== '') {
      const seen = byMail.get(mail);
      if (seen === undefined) byMail.set(mail, i);
      else union(seen, i);
    }
    if (isRealSub(entry.sub)) {
      const seen = bySub.get(entry.sub);
      if (seen === undefined) bySub.set(entry.sub, i);
      else union(seen, i);
    }
  });
  const groups = new Map<number, typeof entries>();
  entries.forEach((entry, i) => {
    const root = find(i);
    groups.set(root, [...(groups.get(root) ?? []), entry]);
  });
  return [...groups.values()].map((group) => {
    const lead = group.find((e) => isRealSub(e.sub)) ?? group[0];
    const role = group.reduce((best, e) => (rank(e.role) > rank(best) ? e.role : best), group[0].role);
    const name = group.find((e) => e.name !== '')?.name ?? '';
    return { ...lead, role, name };
  });
}

function localPart(email: string): string {
  const at = email.indexOf('@');
  return at < 0 ? email : email.slice(0, at);
}

export function displayName(user: UserRecord | undefined): string | null {
  const name = text(user?.name).trim();
  if (name === '') return null;
  return name.toLowerCase() === localPart(text(user?.email)).toLowerCase() ? null : name;
}

export function primaryLabel(user: UserRecord | undefined, sub: string): string {
  const email = text(user?.email);
  if (email !== '') return email;
  return sub.length > 12 ? `${sub.slice(0, 8)}…${sub.slice(-4)}` : sub;
}

export function avatarLetter(user: UserRecord | undefined, sub: string): string {
  const source = displayName(user) ?? (text(user?.email) || sub);
  return source.charAt(0).toUpperCase();
}

/** The hub's own words from a failure: its JSON `message`/`error`/`detail`, else the text, else the fallback. */
export function hubErrorText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  const rest = message.replace(/^HTTP \d{3}: /, '');
  if (rest === '') return fallback;
  try {
    const value = JSON.parse(rest) as Record<string, unknown>;
    for (const key of ['message', 'error', 'detail']) {
      const part = value?.[key];
      if (typeof part === 'string' && part !== '') return part;
    }
  } catch {
    // not JSON: the text itself
  }
  return rest;
}

export const httpStatusOf = (error: unknown): number | null => {
  const match = /^HTTP (\d{3})/.exec(error instanceof Error ? error.message : '');
  return match ? Number(match[1]) : null;
};

/** The end of a calendar day (local time) as an ISO text. */
export function endOfDay(day: Date): string {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), 23, 59, 59, 999).toISOString();
}

/** `expires_at` of a change: null clears it, the same day keeps the stored text. */
export function changedExpiry(current: string | null | undefined, chosen: Date | null): string | null {
  if (chosen === null) return null;
  if (current) {
    const stored = new Date(current);
    if (!Number.isNaN(stored.getTime()) && sameDay(stored, chosen)) return current;
  }
  return endOfDay(chosen);
}

export function pendingInvitations(raw: unknown, now: number): Invitation[] {
  let list: unknown = raw;
  if (!Array.isArray(list) && typeof list === 'object' && list !== null) {
    const r = list as Record<string, unknown>;
    list = r.invitations ?? r.data;
    if (!Array.isArray(list) && typeof list === 'object' && list !== null) list = (list as Record<string, unknown>).invitations;
  }
  if (!Array.isArray(list)) return [];
  return list.filter((i): i is Invitation => typeof i === 'object' && i !== null && i.status === 'pending' && typeof i.expires_at === 'string' && Date.parse(i.expires_at) > now);
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
export const asInviteEmail = (typed: string): string | null => {
  const mail = typed.trim().toLowerCase();
  return EMAIL.test(mail) && !/\s/.test(mail) ? mail : null;
};

/** The company role an invitation asks for, from the chosen device role. */
export const inviteCompanyRole = (role: DeviceRole) => (role === 'viewer' ? 'Viewer' : 'Operator');
export const invitationRoleKey = (role: string) => (role === 'Viewer' ? 'access.viewer' : role === 'OrgAdmin' ? 'access.admin' : 'access.operator');

export function userListOf(value: unknown): UserRecord[] {
  let list: unknown = value;
  if (!Array.isArray(list) && typeof list === 'object' && list !== null) {
    const r = list as Record<string, unknown>;
    list = r.result ?? r.data ?? r.users;
  }
  if (!Array.isArray(list)) return [];
  return list.filter((u): u is UserRecord => typeof u === 'object' && u !== null && typeof u.sub === 'string');
}

export function myAccessOf(answer: unknown): MyAccess | null {
  const a = (answer ?? {}) as Record<string, unknown>;
  const access = a.access as Record<string, unknown> | null | undefined;
  if (typeof access !== 'object' || access === null) return null;
  const list = (value: unknown) => (Array.isArray(value) ? value.filter((m): m is string => typeof m === 'string') : null);
  return {
    role: text(access.role),
    modules: list(access.modules) ?? [],
    effective_modules: list(access.effective_modules) ?? list(a.effective_modules) ?? [],
  };
}
