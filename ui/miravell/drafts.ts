// Unsaved panel work in local storage, keyed by the signed-in account and
// the recording. A draft based on another revision is set aside under its
// conflict key instead of being applied over newer saved work.
import { identityKey, isReviewShape, type Review, type Source } from '../services/recordings/review';

export const DRAFT_PREFIX = 'miravell-label-draft:';

/** The compact [iss, sub] of a JWT's payload, or null when it cannot be read. */
export function ownerOfToken(token: string | null | undefined): string | null {
  const payload = token?.split('.')[1];
  if (!payload) return null;
  try {
    const base64 = payload
      .replace(/-/g, '+')
      .replace(/_/g, '/')
      .padEnd(Math.ceil(payload.length / 4) * 4, '=');
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder().decode(bytes));
    if (typeof claims !== 'object' || claims === null) return null;
    const { iss, sub } = claims as Record<string, unknown>;
    return typeof iss === 'string' && typeof sub === 'string' ? JSON.stringify([iss, sub]) : null;
  } catch {
    return null;
  }
}

export const draftKey = (owner: string, source: Source) => `${DRAFT_PREFIX}${owner}:${identityKey(source)}`;
export const conflictKey = (key: string, nowMs: number) => `${key}:conflict:${nowMs}`;

export type DraftOutcome = { kind: 'none' } | { kind: 'restored'; review: Review } | { kind: 'conflict' } | { kind: 'failed' };

/** Takes the draft at `key` back when it was based on `savedRevision`; any other draft moves to its conflict key. */
export function reconcileDraft(storage: Storage, key: string, savedRevision: number, nowMs: number): DraftOutcome {
  try {
    const raw = storage.getItem(key);
    if (raw === null) return { kind: 'none' };
    let draft: unknown = null;
    try {
      draft = JSON.parse(raw);
    } catch {
      draft = null;
    }
    if (typeof draft === 'object' && draft !== null) {
      const { revision, review } = draft as Record<string, unknown>;
      if (revision === savedRevision && isReviewShape(review)) return { kind: 'restored', review };
    }
    storage.setItem(conflictKey(key, nowMs), raw);
    storage.removeItem(key);
    return { kind: 'conflict' };
  } catch {
    return { kind: 'failed' };
  }
}

/** Writes the draft; false when storage refused. */
export function writeDraft(storage: Storage, key: string, revision: number, review: Review): boolean {
  try {
    storage.setItem(key, JSON.stringify({ revision, review }));
    return true;
  } catch {
    return false;
  }
}

export function removeDraft(storage: Storage, key: string): void {
  try {
    storage.removeItem(key);
  } catch {
    // A leftover draft of a saved revision is set aside on the next opening.
  }
}
