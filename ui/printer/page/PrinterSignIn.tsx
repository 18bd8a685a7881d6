// The printer asked for credentials: ask which kind, take them, store them.
import { useEffect, useState } from 'react';
import { PrinterCredentialsForm } from '../credentials/PrinterCredentialsForm';
import { savePrinterCredentials, type PrinterCredentials } from '../../services/printers/credentials/store';
import { secretRefusalKey } from '../../services/hub/authErrors';
import { accountLogin, probeAuthKind, tryModelDefaults, type AuthKind } from '../../services/printers/moonraker/moonrakerAuth';

export function PrinterSignIn({ baseUrl, printerId, onAccepted }: { baseUrl: string; printerId: string; onAccepted: () => void }) {
  const [kind, setKind] = useState<AuthKind | null>(null);
  const [busy, setBusy] = useState(false);
  // The text key of the last failure.
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    void probeAuthKind(baseUrl).then((answer) => current && setKind(answer));
    return () => {
      current = false;
    };
  }, [baseUrl]);

  const submit = async (modelKey: string | null, entered: PrinterCredentials) => {
    setBusy(true);
    setFailure(null);
    const source = kind?.source ?? 'moonraker';
    let accepted: PrinterCredentials | null = null;
    if (modelKey) accepted = (await tryModelDefaults(baseUrl, modelKey, source))?.creds ?? null;
    if (!accepted && entered.kind === 'apiKey') accepted = entered;
    if (!accepted && entered.kind === 'account' && (await accountLogin(baseUrl, entered, source))) accepted = entered;
    const saved = accepted && (await savePrinterCredentials(printerId, accepted));
    if (!saved || !saved.saved) {
      setFailure(saved && saved.refusal ? secretRefusalKey(saved.refusal) : 'printerAuth.rejected');
      setBusy(false);
      return;
    }
    onAccepted();
  };

  return <PrinterCredentialsForm authKind={kind?.kind ?? 'apiKey'} disabled={!kind || busy} failureKey={failure} onSubmit={(model, record) => void submit(model, record)} />;
}
