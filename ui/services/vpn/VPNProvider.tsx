// The VPN operations every screen shares: explicit connect and disconnect,
// the throttled connect on behalf of a printer screen, automatic connection
// after sign-in, configuration sync, the registration watch, the authorised
// routes and the re-registration after a key mismatch.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useAuth } from '../session/AuthProvider';
import { i18n } from '../i18n';
import { backendApi, parseVPNStatus } from '../hub/backendApi';
import { logger } from '../../framework/logger';
import { checkStatus, IDLE_CONTROLLER, runConnect, runDisconnect, type ControllerApi, type ControllerState } from './controller';
import { disconnectIntent } from './disconnectIntent';
import { failureText, isKeyMismatch } from './errors';
import { useVPNStatus } from './VPNStatusProvider';
import type { VPNStatusName } from './statusRules';

export interface VPNValue {
  wireGuardStatus: VPNStatusName;
  wireGuardStep: string;
  connectVPN: (onConnected?: () => void) => Promise<void>;
  disconnectVPN: () => Promise<void>;
  nativeVpnConnected: boolean;
  allowedIPs: string[];
  connectForPrinter: (interactive?: boolean, userInitiated?: boolean) => Promise<void>;
  printerVpnFailed: boolean;
  printerVpnBusy: boolean;
  vpnProfileEnabled: boolean;
  pcName: string;
  isMacOS: boolean;
  showReRegistrationModal: boolean;
  confirmReRegistration: () => Promise<void>;
  cancelReRegistration: () => void;
  isReRegistering: boolean;
  handlePublicKeyMismatch: () => void;
  showSuccessModal: boolean;
  successMessage: string;
  closeSuccessModal: () => void;
  pendingPrinter: unknown;
  setPendingPrinter: (printer: unknown) => void;
}

const VPNContext = createContext<VPNValue | null>(null);

export const SYNC_DELAY_MS = 500;
export const AUTO_CONNECT_DELAY_MS = 1_000;
export const CALLBACK_DELAY_MS = 500;
export const PRINTER_THROTTLE_MS = 30_000;
export const REGISTRATION_FIRST_MS = 60_000;
export const REGISTRATION_EVERY_MS = 300_000;
export const UNKNOWN_DEVICE = 'Unknown Device';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export const controllerApi: ControllerApi = {
  quickConnect: (token) => backendApi.quickConnect(token),
  status: () => backendApi.vpnStatus(),
  stop: () => backendApi.stopVPN(),
};

const isMacOS = () => navigator.userAgent.toLowerCase().includes('mac');

const registered = (answer: unknown) => (typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {});

export function VPNProvider({ children }: { children: ReactNode }) {
  const { isAuthenticated, authToken } = useAuth();
  const { status: snapshot, beginTransition } = useVPNStatus();
  const [controller, setController] = useState<ControllerState>(IDLE_CONTROLLER);
  const [allowedIPs, setAllowedIPs] = useState<string[]>([]);
  const [printerVpnFailed, setPrinterVpnFailed] = useState(false);
  const [printerVpnBusy, setPrinterVpnBusy] = useState(false);
  const [vpnProfileEnabled, setVpnProfileEnabled] = useState(false);
  const [pcName, setPcName] = useState('');
  const [showReRegistrationModal, setShowReRegistrationModal] = useState(false);
  const [isReRegistering, setIsReRegistering] = useState(false);
  const [showSuccessModal, setShowSuccessModal] = useState(false);
  const [successMessage, setSuccessMessage] = useState('');
  const [pendingPrinter, setPendingPrinter] = useState<unknown>(null);
  const token = useRef(authToken);
  token.current = authToken;
  const snapshotRef = useRef(snapshot);
  snapshotRef.current = snapshot;
  const onConnected = useRef<(() => void) | null>(null);
  const printerAttempt = useRef({ running: false, startedAt: Number.NEGATIVE_INFINITY });
  const mac = isMacOS();

  // The controller's first look at the tunnel, once the user is signed in (everything runs only then).
  useEffect(() => {
    if (!isAuthenticated) return;
    let current = true;
    void checkStatus(controllerApi).then((checked) => current && checked && setController(checked));
    return () => {
      current = false;
    };
  }, [isAuthenticated]);

  const handlePublicKeyMismatch = useCallback(() => setShowReRegistrationModal(true), []);

  const connectVPN = useCallback(
    async (callback?: () => void) => {
      disconnectIntent.clearDisconnectRequest();
      if (callback) onConnected.current = callback;
      beginTransition('connecting');
      const result = await disconnectIntent.trackConnect(runConnect(controllerApi, token.current, setController, sleep));
      if (result.ok) {
        const done = onConnected.current;
        onConnected.current = null;
        if (done) setTimeout(done, CALLBACK_DELAY_MS);
      } else if (result.reRegister || isKeyMismatch(result.error)) {
        handlePublicKeyMismatch();
      } else {
        logger.error('[VPN] connect error:', result.error);
      }
    },
    [beginTransition, handlePublicKeyMismatch],
  );

  const disconnectVPN = useCallback(async () => {
    await disconnectIntent.requestDisconnect();
    beginTransition('disconnecting');
    await runDisconnect(controllerApi, setController).catch((error) => logger.error('[VPN] disconnect error:', error));
  }, [beginTransition]);

  const connectForPrinter = useCallback(
    async (interactive = false, userInitiated = interactive) => {
      if (userInitiated) disconnectIntent.clearDisconnectRequest();
      const attempt = printerAttempt.current;
      const status = snapshotRef.current;
      if (disconnectIntent.isDisconnectRequested()) return;
      if (status.connected || status.status === 'connecting' || status.status === 'disconnecting') return;
      if (attempt.running || !token.current) return;
      if (!userInitiated && Date.now() - attempt.startedAt < PRINTER_THROTTLE_MS) return;
      const startToken = token.current;
      attempt.startedAt = Date.now();
      attempt.running = true;
      setPrinterVpnBusy(true);
      try {
        if (!mac || (!interactive && !(await backendApi.vpnProfileEnabled()))) {
          setPrinterVpnFailed(true);
          return;
        }
        if (disconnectIntent.isDisconnectRequested() || token.current !== startToken) return;
        const answer = await disconnectIntent.trackConnect(backendApi.quickConnect(startToken, !interactive));
        const connected = parseVPNStatus(answer).connected;
        setPrinterVpnFailed(!connected);
        if (connected) setVpnProfileEnabled(true);
      } catch {
        setPrinterVpnFailed(true);
      } finally {
        attempt.running = false;
        setPrinterVpnBusy(false);
      }
    },
    [mac],
  );

  // Configuration sync after sign-in and on every new token.
  useEffect(() => {
    if (!isAuthenticated) return;
    const timer = setTimeout(() => {
      backendApi
        .syncConfig(authToken)
        .then((changed) => changed && logger.info('[VPNContext] Server config changed — local state updated'))
        .catch((error) => logger.warn('[VPNContext] Config sync failed:', error));
    }, SYNC_DELAY_MS);
    return () => clearTimeout(timer);
  }, [isAuthenticated, authToken]);

  // Automatic connection, only for the stored boolean true.
  const controllerConnected = controller.status === 'connected';
  useEffect(() => {
    if (!isAuthenticated || controllerConnected) return;
    let cancelled = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    backendApi
      .settingsGet('vpn_auto_connect')
      .then((value) => {
        if (cancelled || value !== true) return;
        timer = setTimeout(() => {
          if (!disconnectIntent.isDisconnectRequested()) void connectVPN();
        }, AUTO_CONNECT_DELAY_MS);
      })
      .catch(() => undefined);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [isAuthenticated, controllerConnected, authToken, connectVPN]);

  // The hub may delete the registration: checked 60 s after connecting, then every 300 s.
  useEffect(() => {
    if (!isAuthenticated || !controllerConnected) return;
    let cancelled = false;
    const check = () =>
      backendApi
        .registrationStatus()
        .then((answer) => {
          if (!cancelled && registered(answer).is_registered === false) void runDisconnect(controllerApi, setController).catch(() => undefined);
        })
        .catch((error) => logger.warn('[VPN] registration status check failed', error));
    let repeat: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void check();
      repeat = setInterval(() => void check(), REGISTRATION_EVERY_MS);
    }, REGISTRATION_FIRST_MS);
    return () => {
      cancelled = true;
      clearTimeout(first);
      clearInterval(repeat);
    };
  }, [isAuthenticated, controllerConnected]);

  // The routes the hub authorises, read afresh on every status change (not on a poll that repeats it).
  const snapshotKey = `${snapshot.status}|${snapshot.connected}|${snapshot.error ?? ''}`;
  useEffect(() => {
    setAllowedIPs([]);
    if (!isAuthenticated || !snapshotKey.startsWith('connected|')) return;
    let current = true;
    backendApi
      .registrationStatus()
      .then((answer) => {
        const record = registered(answer);
        if (!current || !record.is_registered) return;
        const ips = Array.isArray(record.active_allowed_ips) ? record.active_allowed_ips.filter((ip): ip is string => typeof ip === 'string') : [];
        setAllowedIPs(ips);
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [isAuthenticated, authToken, snapshotKey]);

  // The VPN profile is a macOS notion; elsewhere it stays off.
  useEffect(() => {
    if (!isAuthenticated || !mac) return;
    let current = true;
    backendApi
      .vpnProfileEnabled()
      .then((enabled) => current && setVpnProfileEnabled(enabled === true))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [isAuthenticated, mac, snapshot.status]);

  useEffect(() => {
    if (!isAuthenticated) {
      setPcName('');
      return;
    }
    let current = true;
    backendApi
      .getPcName()
      .then((name) => current && setPcName(typeof name === 'string' && name !== '' ? name : UNKNOWN_DEVICE))
      .catch(() => current && setPcName(UNKNOWN_DEVICE));
    return () => {
      current = false;
    };
  }, [isAuthenticated]);

  const confirmReRegistration = useCallback(async () => {
    setIsReRegistering(true);
    try {
      await backendApi.forceReset();
      const key = await backendApi.recoverKeys();
      logger.info(`[useVPNReRegistration] new public key ${String(key).slice(0, 8)}…`);
      const after = await backendApi.registrationStatus();
      if (registered(after).is_registered) logger.warn('[useVPNReRegistration] Unexpected: still registered after recoverKeys');
      setShowReRegistrationModal(false);
      setSuccessMessage(i18n.t('reRegistration.success'));
      setShowSuccessModal(true);
    } catch (error) {
      logger.error('[useVPNReRegistration] failed:', error);
      window.alert(i18n.t('reRegistration.error', { error: failureText(error, i18n.t('common.unknownError')) }));
    } finally {
      setIsReRegistering(false);
    }
  }, []);

  const value = useMemo<VPNValue>(
    () => ({
      wireGuardStatus: controller.status,
      wireGuardStep: controller.step ? i18n.t(controller.step) : '',
      connectVPN,
      disconnectVPN,
      nativeVpnConnected: snapshot.connected,
      allowedIPs,
      connectForPrinter,
      printerVpnFailed,
      printerVpnBusy,
      vpnProfileEnabled,
      pcName,
      isMacOS: mac,
      showReRegistrationModal,
      confirmReRegistration,
      cancelReRegistration: () => setShowReRegistrationModal(false),
      isReRegistering,
      handlePublicKeyMismatch,
      showSuccessModal,
      successMessage,
      closeSuccessModal: () => setShowSuccessModal(false),
      pendingPrinter,
      setPendingPrinter,
    }),
    [
      controller,
      connectVPN,
      disconnectVPN,
      snapshot.connected,
      allowedIPs,
      connectForPrinter,
      printerVpnFailed,
      printerVpnBusy,
      vpnProfileEnabled,
      pcName,
      mac,
      showReRegistrationModal,
      confirmReRegistration,
      isReRegistering,
      handlePublicKeyMismatch,
      showSuccessModal,
      successMessage,
      pendingPrinter,
    ],
  );
  return <VPNContext.Provider value={value}>{children}</VPNContext.Provider>;
}

export function useVPN(): VPNValue {
  const value = useContext(VPNContext);
  if (!value) throw new Error('useVPN must be used within VPNProvider');
  return value;
}
