// The registration flow's commands and the last step the backend answered.
import { useCallback, useState } from 'react';
import { backendApi } from '../services/hub/backendApi';
import { logger } from '../framework/logger';
import { authErrorKey, errorText } from '../services/hub/authErrors';
import { readEnrollmentStep, type EnrollmentStep } from './enrollment';

export function useEnrollment() {
  const [step, setStep] = useState<EnrollmentStep | null>(null);
  const [busy, setBusy] = useState(false);
  const [errorKey, setErrorKey] = useState<string | null>(null);

  const run = useCallback(async (command: () => Promise<unknown>) => {
    setBusy(true);
    setErrorKey(null);
    try {
      setStep(readEnrollmentStep(await command()));
    } catch (error) {
      logger.error('Registration failed:', errorText(error));
      setErrorKey(authErrorKey(error));
    } finally {
      setBusy(false);
    }
  }, []);

  const start = useCallback(() => run(backendApi.enrollmentStart), [run]);
  const submit = useCallback((data: Record<string, string>) => run(() => backendApi.enrollmentSubmit(data)), [run]);
  const cancel = useCallback(() => {
    setStep(null);
    setErrorKey(null);
    backendApi.enrollmentCancel().catch((error) => logger.warn('Could not cancel registration:', errorText(error)));
  }, []);

  return { step, busy, errorKey, start, submit, cancel };
}
