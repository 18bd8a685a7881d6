// The local printer list as the signed-in account sees it, and its operations.
// At first mount it reads the paired tokens, moves API keys of older records
// into the credentials store and refreshes the companion cards.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { savePrinterCredentials } from './credentials/store';
import { logger } from '../../framework/logger';
import { addLocalPrinterRecord, type AddResult, type NewLocalPrinter } from './addLocalPrinter';
import { companionChanged, probeCompanion } from './companion';
import { readLocalPrinters, removeLocalPrinter, updateLocalPrinter, visibleTo, writeLocalPrinters } from './localPrinters';
import { forgetPairedToken, loadPairedTokens } from './pairedTokens';
import type { LocalPrinter } from './printerRecord';

export interface LocalPrinterOps {
  localPrinters: LocalPrinter[];
  addLocalPrinter: (input: NewLocalPrinter) => Promise<AddResult>;
  setLocalPrinterModel: (id: string, modelKey: string | null) => void;
  setLocalPrinterName: (id: string, name: string) => void;
  setHubLink: (id: string, hubDeviceId: number | undefined, channel?: string) => void;
  deleteLocalPrinter: (id: string) => Promise<void>;
}

async function moveOldApiKeys(): Promise<void> {
  const moved = new Set<string>();
  for (const record of readLocalPrinters()) {
    if (typeof record.apiKey === 'string' && (await savePrinterCredentials(record.id, { kind: 'apiKey', apiKey: record.apiKey })).saved) moved.add(record.id);
  }
  if (!moved.size) return;
  writeLocalPrinters(
    readLocalPrinters().map((record) => {
      if (!moved.has(record.id)) return record;
      const { apiKey: _moved, ...rest } = record;
      return rest as LocalPrinter;
    }),
  );
}

async function refreshCompanions(onChange: () => void): Promise<void> {
  await Promise.all(
    readLocalPrinters().map(async (record) => {
      const card = await probeCompanion(record.host);
      const now = readLocalPrinters().find((r) => r.id === record.id);
      if (!now || !companionChanged(now.daemon, card)) return;
      updateLocalPrinter(record.id, (r) => ({ ...r, daemon: card }));
      onChange();
    }),
  );
}

export function useLocalPrinters(accountSub: string | null): LocalPrinterOps {
  const [stored, setStored] = useState(readLocalPrinters);
  const account = useRef(accountSub);
  account.current = accountSub;

  useEffect(() => {
    const reload = () => setStored(readLocalPrinters());
    void loadPairedTokens(readLocalPrinters().map((r) => r.id));
    void moveOldApiKeys().then(reload);
    void refreshCompanions(reload);
  }, []);

  const addLocalPrinter = useCallback(async (input: NewLocalPrinter) => {
    const result = await addLocalPrinterRecord(input);
    if (result.ok) setStored(readLocalPrinters());
    return result;
  }, []);

  const setLocalPrinterModel = useCallback((id: string, modelKey: string | null) => {
    setStored(updateLocalPrinter(id, (r) => ({ ...r, catalogModelKey: modelKey })));
  }, []);

  const setLocalPrinterName = useCallback((id: string, name: string) => {
    const trimmed = name.trim();
    if (trimmed) setStored(updateLocalPrinter(id, (r) => ({ ...r, name: trimmed })));
  }, []);

  const setHubLink = useCallback(
    (id: string, hubDeviceId: number | undefined, channel?: string) => {
      const record = readLocalPrinters().find((r) => r.id === id);
      // The hook's account must still be the signed-in one when the link is made.
      if (!record || !accountSub || account.current !== accountSub) return;
      if (hubDeviceId === undefined && record.hubAccountSub !== undefined && record.hubAccountSub !== accountSub) return;
      setStored(
        updateLocalPrinter(id, (r) => {
          const { hubDeviceId: _d, channel: _c, hubAccountSub: _s, ...rest } = r;
          return hubDeviceId === undefined
            ? (rest as LocalPrinter)
            : ({ ...rest, hubDeviceId, ...(channel !== undefined ? { channel } : {}), hubAccountSub: accountSub } as LocalPrinter);
        }),
      );
    },
    [accountSub],
  );

  const deleteLocalPrinter = useCallback(async (id: string) => {
    setStored(removeLocalPrinter(id));
    try {
      await forgetPairedToken(id);
    } catch (error) {
      logger.warn(`[local-printers] токен ${id} не удалён: ${String(error)}`);
    }
  }, []);

  const localPrinters = useMemo(() => stored.map((printer) => visibleTo(printer, accountSub)), [stored, accountSub]);
  return { localPrinters, addLocalPrinter, setLocalPrinterModel, setLocalPrinterName, setHubLink, deleteLocalPrinter };
}
