// The printer list every fleet screen reads: the printers kept on this
// computer and the signed-in account's hub devices, merged; around it the
// dialog requests several screens share and the printer click.
import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { useAuth } from '../session/AuthProvider';
import { decodeJwtPayload } from '../session/token';
import { setVpnRouteContext, useMergedPrinters, type PrinterVpn } from './endpoint';
import { backendApi, parseVPNStatus } from '../hub/backendApi';
import { useVPN } from '../vpn/VPNProvider';
import { logger } from '../../framework/logger';
import { printerRoute } from './routes';
import type { AddResult, NewLocalPrinter } from './addLocalPrinter';
import type { HubPrinter, LocalPrinter, PrinterRecord } from './printerRecord';
import { usePrinterStatsSync } from './usePrinterStatsSync';
import { useHubPrinters } from './useHubPrinters';
import { useLocalPrinters } from './useLocalPrinters';

export interface RemoteDialogRequest {
  id: string | number;
  remove: boolean;
  sub: string | null;
}

export interface PrinterContextValue {
  accountSub: string | null;
  authToken: string | null;
  localPrinters: LocalPrinter[];
  printers: PrinterRecord[];
  printersLoading: boolean;
  printersError: string | null;
  refreshPrinters: () => Promise<void>;
  deletePrinter: (id: number) => Promise<void>;
  addLocalPrinter: (input: NewLocalPrinter) => Promise<AddResult>;
  setLocalPrinterModel: (id: string, modelKey: string | null) => void;
  setLocalPrinterName: (id: string, name: string) => void;
  deleteLocalPrinter: (id: string) => Promise<void>;
  setHubLink: (id: string, hubDeviceId: number | undefined, channel?: string) => void;
  handlePrinterClick: (printer: PrinterRecord) => Promise<void>;
  remoteDialog: RemoteDialogRequest | null;
  setRemoteDialog: (request: RemoteDialogRequest | null) => void;
  openRemoteAccess: (printer: PrinterRecord) => void;
  diagnosticsPrinter: PrinterRecord | null;
  setDiagnosticsPrinter: (printer: PrinterRecord | null) => void;
  showPrinterRegistration: boolean;
  setShowPrinterRegistration: (show: boolean) => void;
}

const PrinterContext = createContext<PrinterContextValue | null>(null);

const textSub = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);

export function accountSubOf(token: string | null, userInfo: unknown): string | null {
  const fromToken = token ? textSub(decodeJwtPayload(token)?.sub) : null;
  const fromInfo = typeof userInfo === 'object' && userInfo !== null ? textSub((userInfo as { sub?: unknown }).sub) : null;
  return fromToken ?? fromInfo;
}

/** The request as it stands for the signed-in account: dropped, adopted or kept. */
export function reconcileRemoteDialog(request: RemoteDialogRequest | null, accountSub: string | null, local: readonly LocalPrinter[]): RemoteDialogRequest | null {
  if (!request) return null;
  if (request.sub !== null) return request.sub === accountSub ? request : null;
  if (!accountSub) return request;
  const printer = local.find((p) => p.id === request.id);
  return { id: request.id, remove: printer?.hubDeviceId !== undefined, sub: accountSub };
}

export function PrinterProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { isAuthenticated, authToken, userInfo, logout } = useAuth();
  const token = isAuthenticated ? authToken : null;
  const accountSub = token ? accountSubOf(token, userInfo) : null;
  const local = useLocalPrinters(accountSub);
  const hub = useHubPrinters({
    token,
    enabled: !!token,
    accountSub,
    refreshWhenEmpty: local.localPrinters.some((p) => p.hubDeviceId !== undefined),
    onUnauthorized: () => void logout(),
  });
  const vpnContext = useVPN();
  const { nativeVpnConnected, allowedIPs, printerVpnFailed, connectForPrinter, connectVPN, setPendingPrinter } = vpnContext;
  const vpn = useMemo<PrinterVpn>(
    () => ({ connected: nativeVpnConnected, allowedIps: allowedIPs, printersFailed: printerVpnFailed, connectForPrinter: () => void connectForPrinter() }),
    [nativeVpnConnected, allowedIPs, printerVpnFailed, connectForPrinter],
  );

  useLayoutEffect(() => {
    setVpnRouteContext(
      token && vpn.connected
        ? {
            routes: vpn.allowedIps,
            deviceAddresses: new Map(
              hub.printers.flatMap((p) => (typeof (p.vpn as { ip_address?: unknown })?.ip_address === 'string' ? [[p.id, (p.vpn as { ip_address: string }).ip_address]] : [])),
            ),
          }
        : null,
    );
    return () => setVpnRouteContext(null);
  }, [token, vpn, hub.printers]);

  const printers = useMergedPrinters(local.localPrinters, hub.printers, vpn);

  const [remoteRequest, setRemoteDialog] = useState<RemoteDialogRequest | null>(null);
  useEffect(() => setRemoteDialog((request) => reconcileRemoteDialog(request, accountSub, local.localPrinters)), [accountSub, local.localPrinters]);
  const remoteDialog = remoteRequest && (remoteRequest.sub === null || remoteRequest.sub === accountSub) ? remoteRequest : null;
  const openRemoteAccess = useCallback(
    (printer: PrinterRecord) => {
      const remove = !!accountSub && printer.hubAccountSub === accountSub && printer.hubDeviceId !== undefined;
      setRemoteDialog({ id: printer.id, remove, sub: accountSub });
      if (!accountSub) navigate('/login');
    },
    [accountSub, navigate],
  );

  const handlePrinterClick = useCallback(
    async (printer: PrinterRecord) => {
      const page = printerRoute(printer);
      if (printer.source === 'local') return navigate(page);
      if (!(printer as HubPrinter).client_ip) {
        window.alert(t('printers.noIPAddress'));
        return;
      }
      try {
        const status = parseVPNStatus(await backendApi.vpnStatus());
        if (!status.connected) {
          logger.info('VPN not connected, connecting...');
          setPendingPrinter(printer);
          await connectVPN(() => {
            setPendingPrinter(null);
            navigate(page);
          });
          return;
        }
      } catch (error) {
        logger.warn('VPN check error, attempting direct navigation:', error);
      }
      navigate(page);
    },
    [navigate, t, connectVPN, setPendingPrinter],
  );

  const [diagnosticsPrinter, setDiagnosticsPrinter] = useState<PrinterRecord | null>(null);
  const [showPrinterRegistration, setShowPrinterRegistration] = useState(false);
  usePrinterStatsSync(accountSub, token, local.localPrinters);

  const value = useMemo<PrinterContextValue>(
    () => ({
      accountSub,
      authToken: token,
      ...local,
      printers,
      printersLoading: hub.loading,
      printersError: hub.error,
      refreshPrinters: hub.refreshPrinters,
      deletePrinter: hub.deletePrinter,
      handlePrinterClick,
      remoteDialog,
      setRemoteDialog,
      openRemoteAccess,
      diagnosticsPrinter,
      setDiagnosticsPrinter,
      showPrinterRegistration,
      setShowPrinterRegistration,
    }),
    [
      accountSub,
      token,
      local,
      printers,
      hub.loading,
      hub.error,
      hub.refreshPrinters,
      hub.deletePrinter,
      handlePrinterClick,
      remoteDialog,
      openRemoteAccess,
      diagnosticsPrinter,
      showPrinterRegistration,
    ],
  );
  return <PrinterContext.Provider value={value}>{children}</PrinterContext.Provider>;
}

export function usePrinterContext(): PrinterContextValue {
  const value = useContext(PrinterContext);
  if (!value) throw new Error('usePrinterContext must be used within PrinterProvider');
  return value;
}
