// The action set of one printer, shared by the ring and the dock: the lists
// by state with the restart option from the remembered cancelled file or the
// printer's last file.
import { useEffect, useReducer, useRef } from 'react';
import { useAuth } from '../services/session/AuthProvider';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { printerTarget } from '../services/printers/endpoint';
import { readRecentJobs } from '../services/printers/printerCommands';
import type { ProductionOverview } from '../services/printers/fleetModel';
import { actionItems, manualStartAllowed, type ActionItem } from './actions';
import { cancelledFiles, historyCache } from './actionStores';
import { printerTokens } from './printerIo';
import { viewContext } from './useWorkshopActions';
import type { PrinterView } from './viewModel';

export interface ActionSetOptions {
  view: PrinterView | null;
  record: PrinterRecord | null;
  overview: ProductionOverview | null;
  wantsOverview: boolean;
  /** Whether to look up the last file (the menu is showing). */
  isWanted: boolean;
  /** A pending file check holds a place for "repeat" (the ring: its bubbles never move). */
  keepsPlaces: boolean;
  /** The printer reports a Klipper fault: it counts as the error state. */
  isFault: boolean;
  /** Printer ids with an action running. */
  busy?: ReadonlySet<string>;
}

const UNLOCKED_WHILE_BUSY = new Set(['open', 'cancel', 'recancel']);

export function useActionSet({ view, record, overview, wantsOverview, isWanted, keepsPlaces, isFault, busy }: ActionSetOptions) {
  const { authToken: token } = useAuth();
  const [, changed] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const stopFiles = cancelledFiles.subscribe(changed);
    const stopHistory = historyCache.subscribe(changed);
    return () => {
      stopFiles();
      stopHistory();
    };
  }, []);
  const tokenRef = useRef(token);
  tokenRef.current = token;
  const printerId = view?.id ?? null;
  const base = view ? viewContext(view, record, overview, wantsOverview) : null;
  const state = base && isFault ? 'error' : base?.state;
  const wanted = !!base && isWanted && (state === 'idle' || state === 'not_participating') && manualStartAllowed(base);
  const cached = printerId ? historyCache.get(printerId) : null;
  const checking = wanted && !cached;

  useEffect(() => {
    if (!checking || !record || !printerId) return;
    const target = printerTarget(record);
    if (!target) return;
    void historyCache
      .read(printerId, () =>
        readRecentJobs(
          target,
          printerTokens(record, () => tokenRef.current),
        ),
      )
      .then(changed, changed);
  }, [checking, printerId, record]);

  // Once held, the place stays for the life of the menu.
  const held = useRef<string | null>(null);
  if (!printerId) held.current = null;
  if (keepsPlaces && checking && printerId) held.current = printerId;
  const holdsRepeat = held.current !== null && held.current === printerId;
  const restartFile = printerId ? cancelledFiles.fileOf(printerId) : null;

  const items: ActionItem[] = base ? actionItems({ ...base, state: state!, hasFile: !!cached?.hasFile, hasCancelledFile: restartFile !== null, holdsRepeat }) : [];

  const isBusy = printerId !== null && !!busy?.has(printerId);
  return {
    items,
    printerId,
    restartFile: items.some((i) => i.id === 'restartFile') ? restartFile : null,
    isLocked: (item: ActionItem) => !!item.isHeld || (isBusy && !UNLOCKED_WHILE_BUSY.has(item.id)),
  };
}
