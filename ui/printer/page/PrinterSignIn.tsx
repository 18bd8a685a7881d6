// The printer asked for credentials: ask which kind, take them, store them.
import { useEffect, useState } from 'react';
import { PrinterCredentialsForm } from '../credentials/PrinterCredentialsForm';
import { savePrinterCredentials, type PrinterCredentials } from '../../services/printers/credentials/store';
import { accountLogin, probeAuthKind, tryModelDefaults, type AuthKind } from '../../services/printers/moonraker/moonrakerAuth';

export function PrinterSignIn({ baseUrl, printerId, onAccepted }: { baseUrl: string; printerId: string; onAccepted: () => void }) {
  const [kind, setKind] = useState<AuthKind | null>(null);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let current = true;
    void probeAuthKind(baseUrl).then((answer) => current && setKind(answer));
    return () => {
      current = false;
    };
  }, [baseUrl]);

  const submit = async (modelKey: string | null, entered: PrinterCredentials) => {
    setBusy(true);
    setFailed(false);
    const source = kind?.source ?? 'moonraker';
    let accepted: PrinterCredentials | null = null;
    if (modelKey) accepted = (await tryModelDefaults(baseUrl, modelKey, source))?.creds ?? null;
    if (!accepted && entered.kind === 'apiKey') accepted = entered;
    if (!accepted && entered.kind === 'account' && (await accountLogin(baseUrl, entered, source))) accepted = entered;
    if (!accepted || !(await savePrinterCredentials(printerId, accepted))) {
      setFailed(true);
      setBusy(false);
      return;
    }
    onAccepted();
  };

  return <PrinterCredentialsForm authKind={kind?.kind ?? 'apiKey'} disabled={!kind || busy} failed={failed} onSubmit={(model, record) => void submit(model, record)} />;
}
