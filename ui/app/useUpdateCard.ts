// The settings page's update card: version, a check on demand, installation with progress.
import { useCallback, useEffect, useState } from 'react';
import { appInfo } from '../framework';
import { logger } from '../framework/logger';
import { checkForUpdate, installUpdate, isUpdaterSupported, percentOf, type Update } from '../services/hub/updates';

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'up-to-date' | 'installing' | 'error';

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function useUpdateCard() {
  const [supported] = useState(() => isUpdaterSupported());
  const [currentVersion, setCurrentVersion] = useState('');
  const [phase, setPhase] = useState<UpdatePhase>('idle');
  const [update, setUpdate] = useState<Update | null>(null);
  const [percent, setPercent] = useState(0);
  const [error, setError] = useState('');

  useEffect(() => {
    let current = true;
    appInfo.version().then(
      (version) => current && setCurrentVersion(version),
      () => logger.warn('[updater] version read failed'),
    );
    return () => {
      current = false;
    };
  }, []);

  const check = useCallback(async () => {
    if (!supported) return;
    setPhase('checking');
    setError('');
    setPercent(0);
    try {
      const found = await checkForUpdate();
      setUpdate(found);
      setPhase(found ? 'available' : 'up-to-date');
    } catch (failure) {
      logger.warn('[updater] manual check failed', failure);
      setError(messageOf(failure));
      setPhase('error');
    }
  }, [supported]);

  const install = useCallback(async () => {
    if (!update) return;
    setPhase('installing');
    setError('');
    setPercent(0);
    try {
      // A total of 0 is as unknown as none: the percent holds.
      await installUpdate(update, (progress) => {
        const next = percentOf(progress);
        if (next !== null) setPercent(next);
      });
    } catch (failure) {
      logger.error('[updater] install failed', failure);
      setError(messageOf(failure));
      setPhase('error');
    }
  }, [update]);

  return { supported, currentVersion, phase, update, percent, error, check, install };
}
