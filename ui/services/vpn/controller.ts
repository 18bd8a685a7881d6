// The connection controller behind `useVPN`: its own view of the tunnel
// (status, progress step, error) moved by its connect and disconnect runs.
import { parseVPNStatus } from '../hub/backendApi';
import { failureText } from './errors';
import type { VPNStatusName } from './statusRules';

export interface ControllerState {
  status: VPNStatusName;
  // Translation key of the progress text, '' when idle.
  step: string;
  // Text shown as it is, or a translation key the caller resolves.
  error: string | null;
}

export const IDLE_CONTROLLER: ControllerState = { status: 'disconnected', step: '', error: null };

export type ConnectResult = { ok: true } | { ok: false; error: string; reRegister: boolean };

export interface ControllerApi {
  quickConnect(token: string | null): Promise<unknown>;
  status(): Promise<unknown>;
  stop(): Promise<unknown>;
}

export const CHECK_DELAY_MS = 3_000;

/** The state a status check gives; null leaves the state as it is (failed call). */
export async function checkStatus(api: ControllerApi): Promise<ControllerState | null> {
  let answer: unknown;
  try {
    answer = await api.status();
  } catch {
    return null;
  }
  const snapshot = parseVPNStatus(answer);
  if (snapshot.connected) return { status: 'connected', step: 'vpn.steps.connected', error: null };
  if (snapshot.status === 'connecting') return { status: 'connecting', step: 'vpn.steps.connecting', error: null };
  if (snapshot.status === 'error') return { status: 'error', step: 'vpn.steps.error', error: snapshot.error || 'common.unknownError' };
  return { status: 'disconnected', step: '', error: null };
}

export async function runConnect(api: ControllerApi, token: string | null, set: (state: ControllerState) => void, sleep: (ms: number) => Promise<void>): Promise<ConnectResult> {
  set({ status: 'connecting', step: 'vpn.steps.connectingToVpn', error: null });
  let answer: unknown;
  try {
    answer = await api.quickConnect(token);
  } catch (error) {
    const text = failureText(error, 'common.unknownError');
    if (text.includes('PUBLIC_KEY_MISMATCH')) {
      set({ status: 'error', step: 'vpn.steps.keyMismatch', error: text });
      return { ok: false, error: text, reRegister: true };
    }
    set({ status: 'error', step: 'vpn.steps.connectionError', error: text });
    return { ok: false, error: text, reRegister: false };
  }
  const reply = parseVPNStatus(answer);
  if (reply.connected) {
    set({ status: 'connected', step: 'vpn.steps.connected', error: null });
    return { ok: true };
  }
  if (reply.status === 'error') {
    const text = reply.error || 'vpn.connectFailed';
    set({ status: 'error', step: 'vpn.steps.connectionError', error: text });
    return { ok: false, error: text, reRegister: false };
  }
  await sleep(CHECK_DELAY_MS);
  const checked = await checkStatus(api);
  if (checked?.status === 'connected') {
    set(checked);
    return { ok: true };
  }
  set({ status: 'error', step: 'vpn.steps.notConnected', error: 'vpn.timeoutWaiting' });
  return { ok: false, error: 'vpn.timeoutWaiting', reRegister: false };
}

export async function runDisconnect(api: ControllerApi, set: (state: ControllerState) => void): Promise<void> {
  set({ status: 'disconnected', step: 'vpn.steps.disconnectingVpn', error: null });
  try {
    await api.stop();
    set({ status: 'disconnected', step: '', error: null });
  } catch (error) {
    set({ status: 'error', step: '', error: failureText(error, '') });
    throw error;
  }
}
