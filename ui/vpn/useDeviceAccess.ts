// The access list of one hub device with the directory of the users it names.
import { useCallback, useEffect, useState } from 'react';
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

  const reload = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const [mine, list] = await Promise.allSettled([readMyAccess(printerId, token), readAccessList(printerId, token)]);
      if (mine.status === 'rejected') throw mine.reason;
      let rows: AccessEntry[];
      if (list.status === 'fulfilled') rows = list.value;
      else if (String((list.reason as Error)?.message ?? list.reason).includes('403') && mine.value) {
        logger.info(`useDeviceAccess: access list restricted for device ${printerId}, showing own access`);
        rows = [{ user_sub: mySub, role: mine.value.role }];
      } else throw list.reason;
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
      setLoading(false);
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

  const dropEntry = useCallback((sub: string) => setEntries((rows) => rows.filter((e) => e.user_sub !== sub)), []);

  return { entries, myAccess, directory, members, loading, error, reload, loadMembers, dropEntry };
}
