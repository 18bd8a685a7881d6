// Reading the claims of the access token (a JWT) without checking it: the
// backend checked it; the interface only shows names and the company.
import { logger } from '../../framework/logger';

export type Claims = Record<string, unknown>;

export function decodeJwtPayload(token: string): Claims | null {
  try {
    const part = token.split('.')[1];
    if (part === undefined) return null;
    const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const payload: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return typeof payload === 'object' && payload !== null && !Array.isArray(payload) ? (payload as Claims) : null;
  } catch (error) {
    logger.error('[Token] Failed to decode JWT:', error);
    return null;
  }
}

function firstText(claims: Claims, keys: string[]): string | undefined {
  for (const key of keys) {
    const value = claims[key];
    if (typeof value === 'string' && value !== '') return value;
  }
  return undefined;
}

/** The user's display name from the token's claims and the user information, the latter winning. */
export function displayNameOf(token: string | null, userInfo: unknown): string | null {
  const claims: Claims = {
    ...(token ? (decodeJwtPayload(token) ?? {}) : {}),
    ...(typeof userInfo === 'object' && userInfo !== null ? (userInfo as Claims) : {}),
  };
  const given = firstText(claims, ['given_name', 'first_name', 'firstName', 'givenName']);
  const family = firstText(claims, ['family_name', 'last_name', 'lastName', 'familyName']);
  const full = [given, family].filter(Boolean).join(' ');
  if (full !== '') return full;
  return firstText(claims, ['name', 'preferred_username', 'username', 'email']) ?? null;
}

const COMPANY_PREFIX = 'company:';

/** The company of the signed-in user: the first `company:<id>` group of the token. */
export function companyIdOf(token: string | null): string | null {
  if (!token) {
    logger.debug('[Token] Token is null or empty');
    return null;
  }
  const claims = decodeJwtPayload(token);
  if (!claims) {
    logger.debug('[Token] Failed to decode JWT payload');
    return null;
  }
  const groups = claims.groups ?? claims['cognito:groups'] ?? [];
  if (!Array.isArray(groups)) return null;
  const group = groups.find((g): g is string => typeof g === 'string' && g.startsWith(COMPANY_PREFIX));
  return group === undefined ? null : group.slice(COMPANY_PREFIX.length);
}

/** Seconds until the token's `exp`, or null without one. */
export function secondsLeft(token: string, nowMs: number): number | null {
  const exp = decodeJwtPayload(token)?.exp;
  return typeof exp === 'number' ? exp - Math.floor(nowMs / 1000) : null;
}
