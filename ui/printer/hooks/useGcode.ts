// Console sending with a history of sent commands, and the G-code response
// log fed by the socket (optionally started from Moonraker's G-code store).
// Lines are kept cut to a fixed length, with the number of characters left out.
import { useCallback, useEffect, useState } from 'react';
import { isObj } from '../../services/printers/moonraker/fields';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';

export const HISTORY_LIMIT = 200;
export const CONSOLE_LIMIT = 1000;
/**
 * Characters kept of a console line. Klipper's longest replies (HELP, a bed
 * mesh dump) are a few thousand characters; a printer's longer line would
 * only slow the log down, so the rest is counted, not kept.
 */
export const LINE_LIMIT = 16_384;

export interface SentCommand {
  command: string;
  response: string;
  /** Characters cut off the response. */
  responseCut: number;
  timestamp: number;
  success: boolean;
}
export interface ConsoleLine {
  timestamp: number;
  message: string;
  type: 'command' | 'response';
}
/** A line as the console keeps it. */
export interface KeptLine extends ConsoleLine {
  /** Characters cut off the message. */
  cut: number;
}

/** The text cut to `LINE_LIMIT` characters (never inside a surrogate pair), and how many were left out. */
export function cutLine(text: string): { text: string; cut: number } {
  if (text.length <= LINE_LIMIT) return { text, cut: 0 };
  const last = text.charCodeAt(LINE_LIMIT - 1);
  const end = last >= 0xd800 && last <= 0xdbff ? LINE_LIMIT - 1 : LINE_LIMIT;
  // Copied through a join, so the kept part holds no reference to the long text.
  return { text: ` ${text.slice(0, end)}`.slice(1), cut: text.length - end };
}

const kept = (line: ConsoleLine): KeptLine => {
  const { text, cut } = cutLine(line.message);
  return { ...line, message: text, cut };
};

/** Console lines of a G-code store answer: entries with a text message and a finite time. */
export function storeLines(store: unknown): ConsoleLine[] {
  if (!Array.isArray(store)) return [];
  return store
    .filter(isObj)
    .filter((entry) => typeof entry.message === 'string' && typeof entry.time === 'number' && Number.isFinite(entry.time))
    .map((entry) => ({ timestamp: (entry.time as number) * 1000, message: entry.message as string, type: entry.type === 'command' ? 'command' : 'response' }));
}

export const keepLast = <T>(list: T[], limit: number) => (list.length > limit ? list.slice(list.length - limit) : list);

export function useGcode({ loadGcodeStore = false }: { loadGcodeStore?: boolean } = {}) {
  const { client, ws } = useMoonraker();
  const [history, setHistory] = useState<SentCommand[]>([]);
  const [lastResponse, setLastResponse] = useState<string | null>(null);
  const [isSending, setSending] = useState(false);
  const [lines, setLines] = useState<KeptLine[]>([]);
  const [isLoadingCache, setLoadingCache] = useState(loadGcodeStore);
  const [cacheError, setCacheError] = useState<string | null>(null);

  useEffect(() => {
    setLines([]);
    setCacheError(null);
    if (!loadGcodeStore) return;
    let live = true;
    setLoadingCache(true);
    void (async () => {
      try {
        const result = await client.get<{ gcode_store?: unknown }>(`/server/gcode_store?count=${CONSOLE_LIMIT}`);
        if (!live) return;
        if (result.success) {
          const loaded = storeLines(result.data?.gcode_store).map(kept);
          setLines((current) => keepLast([...loaded, ...current], CONSOLE_LIMIT));
        } else setCacheError(result.error || 'gcode_store request failed');
      } catch (failure) {
        console.warn('[useGcode] Failed to load gcode_store:', failure);
        if (live) setCacheError(failure instanceof Error ? failure.message : String(failure));
      } finally {
        if (live) setLoadingCache(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [client, loadGcodeStore]);

  useEffect(() => {
    if (!ws) return;
    const onResponse = (payload: unknown) => {
      if (typeof payload !== 'string') return;
      const line = kept({ timestamp: Date.now(), message: payload, type: 'response' });
      setLines((current) => keepLast([...current, line], CONSOLE_LIMIT));
    };
    ws.on('gcode_response', onResponse);
    return () => ws.off('gcode_response', onResponse);
  }, [ws]);

  const sendGcode = useCallback(
    async (command: string): Promise<string | null> => {
      setSending(true);
      // Stamped when sent, not when answered: the printer's error lines arrive
      // on the socket before the reply and must sort below the command.
      const sentAt = Date.now();
      const record = (reply: string, success: boolean) => {
        const { text: response, cut: responseCut } = cutLine(reply);
        setHistory((current) => [{ command, response, responseCut, timestamp: sentAt, success }, ...current].slice(0, HISTORY_LIMIT));
      };
      try {
        const result = await client.sendGcode(command);
        const response = result.success ? 'ok' : result.error;
        record(response, result.success);
        setLastResponse(response);
        return response;
      } catch (failure) {
        record(failure instanceof Error && failure.message ? failure.message : 'Send failed', false);
        setLastResponse(null);
        return null;
      } finally {
        setSending(false);
      }
    },
    [client],
  );

  return {
    sendGcode,
    history,
    lastResponse,
    isSending,
    clearHistory: () => setHistory([]),
    wsResponses: lines.map((line) => line.message),
    wsResponsesTimestamped: lines,
    clearWsResponses: () => setLines([]),
    isLoadingCache,
    cacheError,
  };
}
