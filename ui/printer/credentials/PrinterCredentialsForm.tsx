// Sign-in form of a printer that wants an API key or a Moonraker account.
import { useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, AlertDescription, Button, Input, Label } from '../../kit';
import type { PrinterCredentials } from '../../services/printers/credentials/store';

export interface PrinterCredentialsFormProps {
  authKind: 'apiKey' | 'account';
  // The text key of why the last submit failed.
  failureKey?: string | null;
  disabled?: boolean;
  onSubmit: (modelKey: string | null, credentials: PrinterCredentials) => void;
}

/** The record a submit gives, or null when a required field is empty. */
export function credentialsOfForm(kind: 'apiKey' | 'account', fields: { apiKey: string; username: string; password: string }): PrinterCredentials | null {
  if (kind === 'apiKey') {
    const apiKey = fields.apiKey.trim();
    return apiKey ? { kind, apiKey } : null;
  }
  const username = fields.username.trim();
  return username && fields.password ? { kind, username, password: fields.password } : null;
}

export function PrinterCredentialsForm({ authKind, failureKey = null, disabled = false, onSubmit }: PrinterCredentialsFormProps) {
  const { t } = useTranslation();
  const [fields, setFields] = useState({ apiKey: '', username: '', password: '' });
  const set = (name: keyof typeof fields) => (event: { target: { value: string } }) => setFields((old) => ({ ...old, [name]: event.target.value }));
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (disabled) return;
    const record = credentialsOfForm(authKind, fields);
    if (record) onSubmit(null, record);
  };
  return (
    <form className="flex w-full max-w-sm flex-col gap-4" onSubmit={submit} data-testid="printer-sign-in">
      <p className="text-sm text-muted-foreground">{t(`printerAuth.explain.${authKind}`)}</p>
      {authKind === 'account' ? (
        <>
          <Label className="flex flex-col gap-1.5">
            {t('printerAuth.username')}
            <Input name="username" autoComplete="username" value={fields.username} onChange={set('username')} disabled={disabled} />
          </Label>
          <Label className="flex flex-col gap-1.5">
            {t('printerAuth.password')}
            <Input name="password" type="password" autoComplete="current-password" value={fields.password} onChange={set('password')} disabled={disabled} />
          </Label>
        </>
      ) : (
        <Label className="flex flex-col gap-1.5">
          {t('printerAuth.apiKey')}
          <Input name="apiKey" type="password" value={fields.apiKey} onChange={set('apiKey')} disabled={disabled} />
        </Label>
      )}
      {failureKey && (
        <Alert variant="destructive">
          <AlertDescription>{t(failureKey)}</AlertDescription>
        </Alert>
      )}
      <Button type="submit" disabled={disabled}>
        {t('printerAuth.submit')}
      </Button>
    </form>
  );
}
