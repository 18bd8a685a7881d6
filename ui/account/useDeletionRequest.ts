// The signed-in user's account deletion request, read whenever the token changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { logger } from '../framework/logger';
import { errorText } from '../services/hub/authErrors';
import { fileDeletion, readDeletion, type DeletionRequest } from './deletion';

export function useDeletionRequest(token: string | null) {
  const [request, setRequest] = useState<DeletionRequest | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [failed, setFailed] = useState(false);
  const [existed, setExisted] = useState(false);
  const running = useRef(false);
  // Counts the answers a submission stored: a read started before one of them is older than it.
  const filed = useRef(0);

  useEffect(() => {
    let current = true;
    const seen = filed.current;
    readDeletion(token).then(
      (answer) => current && seen === filed.current && setRequest(answer),
      (error) => logger.warn('Deletion request not read:', errorText(error)),
    );
    return () => {
      current = false;
    };
  }, [token]);

  const submit = useCallback(
    async (reason: string) => {
      if (running.current) return;
      running.current = true;
      setSubmitting(true);
      setFailed(false);
      try {
        const answer = await fileDeletion(token, reason);
        filed.current += 1;
        setRequest(answer.request);
        setExisted(answer.existed);
      } catch (error) {
        logger.warn('Deletion request failed:', errorText(error));
        setFailed(true);
      } finally {
        running.current = false;
        setSubmitting(false);
      }
    },
    [token],
  );

  const reset = useCallback(() => {
    setFailed(false);
    setExisted(false);
  }, []);

  return { request, submitting, failed, existed, submit, reset };
}

export type DeletionState = ReturnType<typeof useDeletionRequest>;
