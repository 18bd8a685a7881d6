// How a status reply from the backend moves the shared VPN status: a poll may
// not undo a transition the page just began, and the poll interval follows
// whether the tunnel is in a transition.
import type { VPNStatusRecord } from '../hub/backendApi';

export type VPNStatusName = VPNStatusRecord['status'];
export type ReplySource = 'poll' | 'event';

export const POLL_STEADY_MS = 15_000;
export const POLL_TRANSITION_MS = 5_000;
export const TRANSITION_GUARD_MS = 20_000;

export interface StatusState {
  snapshot: VPNStatusRecord;
  lastUpdated: number;
  transitionStartedAt: number;
}

export const INITIAL_SNAPSHOT: VPNStatusRecord = { status: 'disconnected', connected: false };

export const isTransitional = (status: VPNStatusName) => status === 'connecting' || status === 'disconnecting';

function contradicts(current: VPNStatusName, reply: VPNStatusName): boolean {
  return (current === 'connecting' && reply === 'disconnected') || (current === 'disconnecting' && reply === 'connected');
}

export interface Applied {
  state: StatusState;
  // The poll interval to restart with, when the reply crosses into or out of a transition.
  interval: number | null;
}

/** The state after one reply, or null when a poll is ignored because it contradicts a fresh transition. */
export function applyReply(state: StatusState, reply: VPNStatusRecord, source: ReplySource, now: number): Applied | null {
  const current = state.snapshot.status;
  if (source === 'poll' && now - state.transitionStartedAt < TRANSITION_GUARD_MS && contradicts(current, reply.status)) return null;
  const entering = isTransitional(reply.status) && !isTransitional(current);
  const crossed = isTransitional(reply.status) !== isTransitional(current);
  return {
    state: { snapshot: reply, lastUpdated: now, transitionStartedAt: entering ? now : state.transitionStartedAt },
    interval: crossed ? (isTransitional(reply.status) ? POLL_TRANSITION_MS : POLL_STEADY_MS) : null,
  };
}

/** The state right after the page begins a transition itself. */
export function beginTransitionState(state: StatusState, status: VPNStatusName, now: number): StatusState {
  return {
    snapshot: { status, connected: status === 'disconnecting' ? state.snapshot.connected : false },
    lastUpdated: now,
    transitionStartedAt: now,
  };
}
