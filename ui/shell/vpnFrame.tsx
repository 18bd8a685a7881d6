// The frame of the VPN provider: the interface the frame and pages read, with
// the tunnel disconnected and no dialog open. The VPN feature replaces it.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useAuth } from '../account/AuthProvider';
import { backendApi } from './backendApi';
import { logger } from './logger';

export const UNKNOWN_DEVICE = 'Unknown Device';

export interface VPNContextValue {
  connectVPN: (onConnected?: () => void) => Promise<void>;
  setPendingPrinter: (printer: unknown) => void;
  nativeVpnConnected: boolean;
  allowedIPs: string[];
  connectForPrinter: () => Promise<boolean>;
  printerVpnFailed: boolean;
  showSudoPasswordPrompt: boolean;
  handleSudoPasswordSubmit: (password: string) => Promise<void>;
  handleSudoPasswordCancel: () => void;
  showReRegistrationModal: boolean;
  confirmReRegistration: () => void;
  cancelReRegistration: () => void;
  showSuccessModal: boolean;
  successMessage: string;
  closeSuccessModal: () => void;
  pcName: string;
}

const VPNContext = createContext<VPNContextValue | null>(null);
const nothing = () => {};
const resolved = async () => {};

/** The computer's name once signed in: the device plugin's answer, or the fixed text when it has none. */
function usePcName(signedIn: boolean): string {
  const [pcName, setPcName] = useState('');
  useEffect(() => {
    if (!signedIn) {
      setPcName('');
      return;
    }
    let current = true;
    backendApi.getPcName().then(
      (name) => current && setPcName(typeof name === 'string' && name !== '' ? name : UNKNOWN_DEVICE),
      (error) => {
        logger.warn('[vpn] computer name not read:', error);
        if (current) setPcName(UNKNOWN_DEVICE);
      },
    );
    return () => {
      current = false;
    };
  }, [signedIn]);
  return pcName;
}

export function VPNProvider({ children }: { children: ReactNode }) {
  const { isAuthenticated } = useAuth();
  const pcName = usePcName(isAuthenticated);
  const value = useMemo<VPNContextValue>(
    () => ({
      connectVPN: resolved,
      setPendingPrinter: nothing,
      nativeVpnConnected: false,
      allowedIPs: [],
      connectForPrinter: async () => false,
      printerVpnFailed: false,
      showSudoPasswordPrompt: false,
      handleSudoPasswordSubmit: resolved,
      handleSudoPasswordCancel: nothing,
      showReRegistrationModal: false,
      confirmReRegistration: nothing,
      cancelReRegistration: nothing,
      showSuccessModal: false,
      successMessage: '',
      closeSuccessModal: nothing,
      pcName,
    }),
    [pcName],
  );
  return <VPNContext.Provider value={value}>{children}</VPNContext.Provider>;
}

export function useVPN(): VPNContextValue {
  const value = useContext(VPNContext);
  if (!value) throw new Error('useVPN must be used within VPNProvider');
  return value;
}
