// Decides once per start whether the release notes of the running version are
// shown, and shows them at a quiet moment; offers the settings page an opener.
import { AnimatePresence } from 'framer-motion';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useAuth } from '../services/session/AuthProvider';
import { readLocalPrinters } from '../services/printers/localPrinters';
import { appInfo } from '../framework';
import { isInShell } from '../services/hub/fetchRouter';
import { whatsNewActions } from './actionRoutes';
import { logger } from '../framework/logger';
import { useQuietMoment } from './useQuietMoment';
import { WhatsNewDialog } from './WhatsNewDialog';
import { WhatsNewToast } from './WhatsNewToast';
import { decideWhatsNew, latestDigest, WHATS_NEW_ENTRIES, type WhatsNewDigest } from './whatsNew';

export const LAST_SEEN_KEY = 'kelvora.hub.whatsNew.lastSeenVersion';

interface Pending {
  show: 'dialog' | 'toast';
  digest: WhatsNewDigest;
  markSeen: string | null;
}

function readLastSeen(): string | null {
  try {
    return localStorage.getItem(LAST_SEEN_KEY);
  } catch {
    return null;
  }
}

function storeSeen(version: string): void {
  try {
    localStorage.setItem(LAST_SEEN_KEY, version);
  } catch (error) {
    logger.warn('[whats-new] Could not save the seen version', error);
  }
}

const WhatsNewContext = createContext<(() => void) | null>(null);

/** Opens the notes of the running version; null while they cannot be shown. */
export const useWhatsNew = () => useContext(WhatsNewContext);

export function WhatsNewProvider({ children }: { children: ReactNode }) {
  const { isAuthenticated, isLoading, manualSignIn, mfaRequired } = useAuth();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [start] = useState(() => ({ lastSeen: readLastSeen(), priorUse: readLocalPrinters().length > 0 }));
  const [version, setVersion] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const decided = useRef(false);

  useEffect(() => {
    if (!isInShell()) return;
    appInfo.version().then(setVersion, (error) => logger.warn('[whats-new] Could not read the app version', error));
  }, []);

  useEffect(() => {
    if (decided.current || isLoading || version === null) return;
    decided.current = true;
    const decision = decideWhatsNew(WHATS_NEW_ENTRIES, version, start.lastSeen, start.priorUse || (isAuthenticated && !manualSignIn));
    if (decision.show !== 'none' && decision.digest) setPending({ show: decision.show, digest: decision.digest, markSeen: decision.markSeen });
    else if (decision.markSeen) storeSeen(decision.markSeen);
  }, [isLoading, version, start, isAuthenticated, manualSignIn]);

  const eligible = isAuthenticated && !isLoading && !mfaRequired && pathname !== '/login';
  const ready = useQuietMoment(eligible && pending !== null, pending !== null && pending.markSeen === null);

  const dismiss = useCallback(() => {
    if (pending?.markSeen) storeSeen(pending.markSeen);
    setPending(null);
  }, [pending]);

  const actions = useMemo(() => whatsNewActions(navigate, pathname), [navigate, pathname]);
  const latest = useMemo(() => (version === null ? null : latestDigest(WHATS_NEW_ENTRIES, version)), [version]);
  const toastShown = ready && pending?.show === 'toast';
  const opener = useMemo(() => {
    if (!eligible || !latest) return null;
    return () => {
      if (toastShown && pending?.markSeen) storeSeen(pending.markSeen);
      setPending({ show: 'dialog', digest: latest, markSeen: null });
    };
  }, [eligible, latest, toastShown, pending]);

  return (
    <WhatsNewContext.Provider value={opener}>
      {children}
      {ready && pending?.show === 'dialog' && <WhatsNewDialog digest={pending.digest} onClose={dismiss} actions={actions} />}
      {/* The toast is kept mounted while it fades out after being dismissed. */}
      <AnimatePresence>
        {toastShown && pending && <WhatsNewToast key="toast" digest={pending.digest} onOpen={() => setPending({ ...pending, show: 'dialog' })} onDismiss={dismiss} />}
      </AnimatePresence>
    </WhatsNewContext.Provider>
  );
}
