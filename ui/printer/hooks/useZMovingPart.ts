// Whether the bed or the toolhead moves in Z: the user's choice per printer,
// else the hub profile of the model, else the bed.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { useAuth } from '../../services/session/AuthProvider';
import type { ZMovingPart } from './gcodeBuilder';
import { fetchPrinterProfile } from '../page/printerProfile';
import { useCurrentPrinterRoute } from '../../services/printers/page/contexts';

const KEY_PREFIX = 'z-moving-part:v1:';
const listeners = new Set<() => void>();

export const asZMovingPart = (value: unknown): ZMovingPart | null => (value === 'bed' || value === 'toolhead' ? value : null);

function readOverride(printerId: string | null): ZMovingPart | null {
  if (!printerId) return null;
  try {
    return asZMovingPart(localStorage.getItem(KEY_PREFIX + printerId));
  } catch {
    return null;
  }
}

export function writeOverride(printerId: string, value: ZMovingPart | null): void {
  try {
    if (value) localStorage.setItem(KEY_PREFIX + printerId, value);
    else localStorage.removeItem(KEY_PREFIX + printerId);
  } catch {
    // the choice lasts for this session only
  }
  for (const listener of listeners) listener();
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

export function useZMovingPart() {
  const route = useCurrentPrinterRoute();
  const { authToken } = useAuth();
  const printerId = route?.printerId ?? null;
  const model = route?.model ?? null;
  const override = useSyncExternalStore(subscribe, () => readOverride(printerId));
  const [fromProfile, setFromProfile] = useState<ZMovingPart | null>(null);

  useEffect(() => {
    let live = true;
    setFromProfile(null);
    void fetchPrinterProfile(authToken || null, model).then((profile) => {
      if (live) setFromProfile(asZMovingPart(profile?.zMovingPart));
    });
    return () => {
      live = false;
    };
  }, [model, authToken]);

  const setOverride = useCallback((value: ZMovingPart | null) => printerId && writeOverride(printerId, value), [printerId]);
  return { part: override ?? fromProfile ?? 'bed', override, fromProfile, setOverride };
}
