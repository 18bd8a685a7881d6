// The access list of one hub device with the directory of the users it names.
import { useCallback, useEffect, useRef, useState } from 'react';
import { logger } from '../framework/logger';
import { mergeMembers, type AccessEntry, type CompanyMember, type MyAccess, type UserRecord } from './access';
import { lookupUsers, readAccessList, readMembers, readMyAccess } from './accessApi';

export interface DeviceAccess {
  entries: AccessEntry[];
  myAccess: MyAccess | null;
  directory: Map<string, UserRecord>;
  members: CompanyMember[];
  loading: boolean;
  error: string | null;
  reload: () => Promise<void>;
  loadMembers: () => Promise<void>;
  dropEntry: (sub: string) => void;
}

export function useDeviceAccess(printerId: number | string, token: string | null, mySub: string): DeviceAccess {
  const [entries, setEntries] = useState<AccessEntry[]>([]);
  const [myAccess, setMyAccess] = useState<MyAccess | null>(null);
  const [directory, setDirectory] = useState(new Map<string, UserRecord>());
  const [members, setMembers] = useState<CompanyMember[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  // Only the latest load answers; entries revoked while it ran stay out of its
  // list, which the hub may have read before the removal.
  const latestLoad = useRef(0);
  const revokedDuringLoad = useRef(new Set<string>());

  const reload = useCallback(async () => {
    const load = ++latestLoad.current;
    const current = () => load === latestLoad.current;
    revokedDuringLoad.current = new Set();
    setLoading(true);
    setError(null);
    try {
      const [mine, list] = await Promise.allSettled([readMyAccess(printerId, token), readAccessList(printerId, token)]);
      if (!current()) return;
      if (mine.status === 'rejected') throw mine.reason;
      let rows: AccessEntry[];
      if (list.status === 'fulfilled') rows = list.value;
      else if (String((list.reason as Error)?.message ?? list.reason).includes('403') && mine.value) {
        logger.info(`useDeviceAccess: access list restricted for device ${printerId}, showing own access`);
        rows = [{ user_sub: mySub, role: mine.value.role }];
      } else throw list.reason;
      rows = rows.filter((e) => !revokedDuringLoad.current.has(e.user_sub));
      setMyAccess(mine.value);
      setEntries(rows);
      const subs = [...new Set(rows.flatMap((e) => [e.user_sub, e.granted_by ?? '']).filter((s) => s !== ''))];
      if (subs.length) {
        try {
          const users = await lookupUsers(subs, token);
          setDirectory((known) => new Map([...known, ...users.map((u) => [u.sub, u] as const)]));
        } catch (lookupError) {
          logger.warn(`useDeviceAccess: user lookup failed for device ${printerId}:`, lookupError);
        }
      }
    } catch (failure) {
      logger.warn(`useDeviceAccess: fetch failed for device ${printerId}:`, failure);
      setError((failure as Error)?.message || 'Unknown error');
    } finally {
      if (current()) setLoading(false);
    }
  }, [printerId, token, mySub]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const loadMembers = useCallback(async () => {
    try {
      const merged = mergeMembers(await readMembers(token));
      setMembers(merged);
      setDirectory((known) => {
        const next = new Map(known);
        for (const m of merged) if (m.sub && !next.has(m.sub)) next.set(m.sub, m);
        return next;
      });
    } catch (failure) {
      logger.warn('useDeviceAccess: loadCompanyMembers failed:', failure);
    }
  }, [token]);

  const dropEntry = useCallback((sub: string) => {
    revokedDuringLoad.current.add(sub);
    setEntries((rows) => rows.filter((e) => e.user_sub !== sub));
  }, []);

  return { entries, myAccess, directory, members, loading, error, reload, loadMembers, dropEntry };
}
