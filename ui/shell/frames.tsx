// Frames of the providers that other features fill in. Each keeps the place and
// the interface the shell relies on; none does its feature's work yet.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { setTokenRefreshedHandler } from './apiClient';

type Children = { children: ReactNode };
type EnabledChildren = Children & { enabled: boolean };

export interface AuthContextValue {
  isAuthenticated: boolean;
  isLoading: boolean;
  manualSignIn: boolean;
  mfaRequired: boolean;
  authToken: string | null;
  userInfo: unknown;
}

const AuthContext = createContext<AuthContextValue | null>(null);

/** Sign-in state; signed out until the sign-in feature restores a session. */
export function AuthProvider({ children }: Children) {
  const [session, setSession] = useState<{ token: string | null; userInfo: unknown }>({ token: null, userInfo: null });
  useEffect(() => {
    setTokenRefreshedHandler((token, userInfo) => setSession({ token, userInfo }));
    return () => setTokenRefreshedHandler(null);
  }, []);
  const value: AuthContextValue = {
    isAuthenticated: session.token !== null,
    isLoading: false,
    manualSignIn: false,
    mfaRequired: false,
    authToken: session.token,
    userInfo: session.userInfo,
  };
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}

const passThrough = ({ children }: Children) => <>{children}</>;
const passThroughEnabled = ({ children }: EnabledChildren) => <>{children}</>;

export const UpdatePrompt = () => null;
export const WhatsNewProvider = passThrough;
export const FileDropProvider = passThroughEnabled;
export const VPNStatusProvider = passThroughEnabled;
export const VPNProvider = passThrough;
export const PrinterCatalogProvider = passThrough;
export const BambuPrintersProvider = passThrough;
