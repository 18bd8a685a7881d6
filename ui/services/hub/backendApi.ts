// Named wrappers for the plugin and host commands, so pages never spell a command name.
import { invoke, listen, type UnlistenFn } from '../../framework';
import { isInShell } from './fetchRouter';
import { logger } from '../../framework/logger';

export interface AuthStatus {
  status: 'authenticated' | 'mfa_required' | 'unauthenticated';
  token?: string;
  userInfo?: unknown;
}

export type VPNStatusAnswer = string | { Error: { message: string } };

export interface VPNStatusRecord {
  status: 'disconnected' | 'connecting' | 'connected' | 'disconnecting' | 'error';
  connected: boolean;
  error?: string;
}

const auth = <T>(command: string, args?: Record<string, unknown>) => invoke<T>(`plugin:auth|${command}`, args);
const vpn = <T>(command: string, args?: Record<string, unknown>) => invoke<T>(`plugin:vpn|${command}`, args);
const device = <T>(command: string, args?: Record<string, unknown>) => invoke<T>(`plugin:device|${command}`, args);

let batteryWarned = false;

export const backendApi = {
  loginNative: (username: string, password: string) => auth<AuthStatus>('login_native', { username, password }),
  mfaSubmit: (code: string) => auth<AuthStatus>('mfa_submit', { code }),
  logout: () => auth<unknown>('logout'),
  status: () => auth<AuthStatus>('status'),
  refresh: () => auth<AuthStatus>('refresh'),
  getToken: () => auth<unknown>('get_token'),
  restoreSession: () => auth<AuthStatus>('restore_session'),
  getUserInfo: () => auth<unknown>('get_user_info'),
  loginSources: () => auth<unknown>('login_sources'),
  startSocialLogin: (slug: string) => auth<string>('start_social_login', { slug }),
  cancelSocialLogin: () => auth<unknown>('cancel_social_login'),
  enrollmentStart: () => auth<unknown>('enrollment_start'),
  enrollmentSubmit: (data: unknown) => auth<unknown>('enrollment_submit', { data }),
  enrollmentCancel: () => auth<unknown>('enrollment_cancel'),
  savePairedToken: (printerId: string, token: string) => auth<unknown>('save_paired_token', { printerId, token }),
  getPairedToken: (printerId: string) => auth<string | null>('get_paired_token', { printerId }),
  deletePairedToken: (printerId: string) => auth<unknown>('delete_paired_token', { printerId }),
  biometricAvailable: () => vpn<unknown>('biometric_check'),
  biometricAuthenticate: () => vpn<unknown>('biometric_authenticate'),
  openLogsFolder: () => invoke<unknown>('open_logs_folder'),
  unreadableSecretFiles: () => invoke<unknown>('unreadable_secret_files'),
  setAsideSecretFiles: () => invoke<unknown>('set_aside_secret_files'),
  // Without `existingProfileOnly` the key is left out, as an explicit connect sends it.
  quickConnect: (accessToken: string | null, existingProfileOnly?: boolean) =>
    vpn<VPNStatusAnswer>('vpn_quick_connect', existingProfileOnly === undefined ? { accessToken } : { accessToken, existingProfileOnly }),
  stopVPN: () => vpn<VPNStatusAnswer>('vpn_stop'),
  vpnProfileEnabled: () => vpn<boolean>('vpn_profile_enabled'),
  vpnStatus: () => vpn<VPNStatusAnswer>('vpn_status'),
  registrationStatus: () => vpn<unknown>('vpn_registration_status'),
  getVpnConfig: () => vpn<unknown>('vpn_get_config'),
  generateKeys: () => vpn<unknown>('vpn_generate_keys'),
  checkKeysSync: () => vpn<unknown>('vpn_check_keys_sync'),
  recoverKeys: () => vpn<unknown>('vpn_recover_keys'),
  forceReset: () => vpn<unknown>('vpn_force_reset'),
  syncConfig: (accessToken: string | null) => vpn<unknown>('vpn_sync_config', { accessToken }),
  runtimeStatus: () => vpn<unknown>('vpn_runtime_status'),
  openSshTunnel: (baseUrl: string, token: string) => invoke<{ port: number }>('open_ssh_tunnel', { baseUrl, token }),
  closeSshTunnel: () => invoke<unknown>('close_ssh_tunnel'),
  getFingerprint: () => device<string>('fingerprint'),
  getPcName: () => device<string>('pc_name'),
  getMacAddress: () => device<string>('mac_address'),
  localIpv4Addresses: () => invoke<string[]>('local_ipv4_addresses'),
  appHosts: () => invoke<unknown>('app_hosts'),
  async powerOnBattery(): Promise<boolean> {
    if (!isInShell()) return false;
    try {
      return (await invoke<unknown>('power_on_battery')) === true;
    } catch (error) {
      if (!batteryWarned) {
        batteryWarned = true;
        logger.warn('[power] батарея не прочиталась, считаем: не на батарее:', error);
      }
      return false;
    }
  },
  notificationPermitted: () => invoke<boolean>('plugin:notification|is_permission_granted'),
  requestNotificationPermission: () => invoke<string>('plugin:notification|request_permission'),
  notify: (title: string, body: string) => invoke<unknown>('plugin:notification|notify', { options: { title, body } }),
  settingsGet: (key: string) => device<unknown>('settings_get', { key }),
  settingsSet: (key: string, value: unknown) => device<unknown>('settings_set', { key, value }),
};

/** The SSH tunnel's listener closed by itself: the idle limit passed, or accepting failed. */
export interface SshTunnelClosed {
  port: number;
  reason: 'idle' | 'error';
}

export function readSshTunnelClosed(payload: unknown): SshTunnelClosed | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { port, reason } = payload as { port?: unknown; reason?: unknown };
  if (typeof port !== 'number' || (reason !== 'idle' && reason !== 'error')) return null;
  return { port, reason };
}

/** Reports of the SSH tunnel closing by itself; a close the page asked for sends none. */
export function listenSshTunnelClosed(handler: (closed: SshTunnelClosed) => void): Promise<UnlistenFn> {
  return listen<unknown>('ssh-tunnel-closed', (event) => {
    const closed = readSshTunnelClosed(event.payload);
    if (closed) handler(closed);
  });
}

export function parseVPNStatus(answer: unknown): VPNStatusRecord {
  if (typeof answer === 'string') {
    const status = answer.toLowerCase() as VPNStatusRecord['status'];
    return { status, connected: status === 'connected' };
  }
  if (typeof answer === 'object' && answer !== null && 'Error' in answer) {
    const inner = (answer as { Error: { message?: unknown } }).Error;
    return { status: 'error', connected: false, error: String(inner?.message ?? '') };
  }
  return { status: 'disconnected', connected: false };
}

export async function openExternalLink(url: string): Promise<boolean> {
  try {
    await invoke('plugin:opener|open_url', { url });
    return true;
  } catch (error) {
    logger.warn(`[external-link] не удалось открыть ${url}:`, error);
    return false;
  }
}
