// The bed miniatures of the printers that print now, keyed like the live statuses.
import { useEffect, useRef, useState } from 'react';
import { useAuth } from '../../services/session/AuthProvider';
import { printerTarget } from '../../services/printers/endpoint';
import type { LiveStatus } from '../../services/printers/liveStatus';
import { MiniatureQueue } from '../../services/printers/miniatureQueue';
import { loadBedMiniature, type MiniatureState } from '../../services/printers/miniatures';
import { cachedPairedToken } from '../../services/printers/pairedTokens';
import type { PrinterRecord } from '../../services/printers/printerRecord';
import { hasWebGL2 } from '../../kit/webgl';

export function wantedMiniatures(printers: readonly PrinterRecord[], live: ReadonlyMap<string, LiveStatus>): Map<string, string> {
  const wanted = new Map<string, string>();
  if (!hasWebGL2()) return wanted;
  for (const printer of printers) {
    const status = live.get(String(printer.id));
    if ((status?.status === 'printing' || status?.status === 'paused') && status.filename) wanted.set(String(printer.id), status.filename);
  }
  return wanted;
}

export function useBedMiniatures(printers: readonly PrinterRecord[], live: ReadonlyMap<string, LiveStatus>): Map<string, MiniatureState> {
  const { authToken } = useAuth();
  const [states, setStates] = useState<Map<string, MiniatureState>>(() => new Map());
  const latest = useRef({ printers, authToken });
  latest.current = { printers, authToken };
  const queue = useRef<MiniatureQueue | null>(null);

  useEffect(() => {
    const created = new MiniatureQueue(async (key, filename, cancelled) => {
      const printer = latest.current.printers.find((p) => String(p.id) === key);
      const target = printer ? printerTarget(printer) : null;
      if (!printer || !target) return { status: 'none' };
      const paired = printer.source === 'local' ? cachedPairedToken(printer.id) : null;
      const daemon = printer.source === 'cloud' || (!!printer.daemon?.features.includes('preview') && !!paired);
      return loadBedMiniature({ target, filename, daemon, options: { getAuthToken: () => latest.current.authToken, getPairedToken: () => paired } }, cancelled);
    }, setStates);
    queue.current = created;
    return () => created.close();
  }, []);

  useEffect(() => {
    queue.current?.want(wantedMiniatures(printers, live));
  }, [printers, live]);

  return states;
}
