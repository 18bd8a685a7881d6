// The printer's SSH status as the companion service reports it, the local
// port as the SSH card knows it, and the command it shows once one is open.
import type { SshTunnelClosed } from '../services/hub/backendApi';

export type SshStatus = { kind: 'ok'; listening: boolean; suggestedUser: string | null } | { kind: 'forbidden' } | { kind: 'unavailable'; detail: string };

export const SSH_STATUS_PATH = '/quorvane/ssh/status';
export const SSH_UNKNOWN: SshStatus = { kind: 'unavailable', detail: '' };

export async function readSshStatus(fetchPath: (path: string) => Promise<Response>): Promise<SshStatus> {
  let response: Response;
  try {
    response = await fetchPath(SSH_STATUS_PATH);
  } catch (error) {
    return { kind: 'unavailable', detail: error instanceof Error ? error.message : String(error) };
  }
  if (response.status === 403) return { kind: 'forbidden' };
  if (!response.ok) return { kind: 'unavailable', detail: `HTTP ${response.status}` };
  const body = await response.text().catch(() => '');
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return { kind: 'unavailable', detail: body.slice(0, 300) };
  }
  const listening = typeof value === 'object' && value !== null ? (value as { listening?: unknown }).listening : undefined;
  if (typeof listening !== 'boolean') return { kind: 'unavailable', detail: body.slice(0, 300) };
  const user = (value as { suggested_user?: unknown }).suggested_user;
  return { kind: 'ok', listening, suggestedUser: typeof user === 'string' ? user : null };
}

/** The note above the panel's controls, as a translation key; null when SSH is ready. */
export function sshNote(status: SshStatus): string | null {
  if (status.kind === 'unavailable') return 'pp.sshUnsupported';
  if (status.kind === 'forbidden') return 'pp.sshForbidden';
  return status.listening ? null : 'pp.sshNotRunning';
}

export const sshCommand = (port: number, user: string | null) => `ssh -p ${port} ${user ?? '<пользователь>'}@127.0.0.1`;

/** The local port: none asked for, open, or closed by itself (the user's own close gives none). */
export type SshTunnel = { kind: 'none' } | { kind: 'open'; port: number } | { kind: 'closed'; reason: SshTunnelClosed['reason'] };

export const NO_TUNNEL: SshTunnel = { kind: 'none' };

/** A report of the open port closing ends it; one of another port (an earlier tunnel) changes nothing. */
export function afterTunnelClosed(tunnel: SshTunnel, closed: SshTunnelClosed): SshTunnel {
  return tunnel.kind === 'open' && tunnel.port === closed.port ? { kind: 'closed', reason: closed.reason } : tunnel;
}

/** The translation key of the note that says why the port closed. */
export const sshClosedNote = (reason: SshTunnelClosed['reason']) => (reason === 'idle' ? 'pp.sshClosedIdle' : 'pp.sshClosedError');
