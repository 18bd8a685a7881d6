// The dashboard's small dialogs: hub and local model, rename, pairing.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { LucideIcon } from 'lucide-react';
import { Alert, Button, Input, Modal } from '../../kit';
import { storePairedToken } from '../../services/printers/pairedTokens';
import { secretRefusalKey } from '../../services/hub/authErrors';
import { reportSecretRefusal } from '../../services/hub/secretFiles';
import type { LocalPrinter } from '../../services/printers/printerRecord';
import { savePrinterModel } from './hubDeviceRequests';
import { pairCodeInput, pairingDeviceName, pairPrinter } from './pairing';
import { PrinterModelPicker } from './PrinterModelPicker';

export function ButtonRow({ children }: { children: ReactNode }) {
  return <div className="mt-4 flex justify-end gap-2">{children}</div>;
}

const TONES = { purple: 'text-accent-purple', cyan: 'text-accent', green: 'text-emerald-400' } as const;

export function ChoiceCard({
  icon: Icon,
  tone,
  title,
  subtitle,
  badge,
  disabled = false,
  onClick,
  testId,
}: {
  icon: LucideIcon;
  tone: keyof typeof TONES;
  title: string;
  subtitle: string;
  badge?: string;
  disabled?: boolean;
  onClick: () => void;
  testId: string;
}) {
  return (
    <button
      onClick={onClick}
      disabled={disabled}
      data-testid={testId}
      className={
        'relative flex flex-col items-start gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-5 text-left transition ' +
        'enabled:hover:border-primary/50 disabled:cursor-not-allowed disabled:opacity-60'
      }
    >
      {badge && <span className="absolute right-3 top-3 rounded-full bg-white/10 px-2 py-0.5 text-xs text-muted-foreground">{badge}</span>}
      <Icon className={TONES[tone]} />
      <strong>{title}</strong>
      <span className="text-sm text-muted-foreground">{subtitle}</span>
    </button>
  );
}

export function ErrorBox({ message }: { message: string | null }) {
  return message ? (
    <Alert variant="destructive" className="mt-3" data-testid="dialog-error">
      {message}
    </Alert>
  ) : null;
}

const MODEL_ERRORS: Record<number, string> = { 401: 'printerModel.saveErrorAuth', 403: 'printerModel.saveErrorForbidden', 404: 'printerModel.saveErrorNotFound' };

export function PrinterModelModal({
  isOpen,
  onClose,
  deviceId,
  currentModelKey,
  onSaved,
  token,
}: {
  isOpen: boolean;
  onClose: () => void;
  deviceId: number;
  currentModelKey: string | null;
  onSaved: () => void;
  token: string | null;
}) {
  const { t } = useTranslation();
  const [value, setValue] = useState(currentModelKey);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    setSaving(true);
    setError(null);
    const result = await savePrinterModel(token, deviceId, value);
    setSaving(false);
    if (result.ok) {
      onSaved();
      onClose();
      return;
    }
    if (result.status === null) setError(t('printerModel.saveErrorNetwork'));
    else setError(MODEL_ERRORS[result.status] ? t(MODEL_ERRORS[result.status]!) : t('printerModel.saveErrorStatus', { status: result.status, message: result.message ?? '' }));
  };
  return (
    <Modal isOpen={isOpen} onClose={onClose} title={t('printerModel.label')} maxWidth="600px">
      <div data-testid="model-dialog">
        <PrinterModelPicker value={value} onChange={setValue} disabled={saving} />
        <ErrorBox message={error} />
        <ButtonRow>
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button onClick={() => void save()} disabled={saving} data-testid="model-save">
            {t('common.save')}
          </Button>
        </ButtonRow>
      </div>
    </Modal>
  );
}

export function LocalModelDialog({
  isOpen,
  onClose,
  currentModelKey,
  onSave,
}: {
  isOpen: boolean;
  onClose: () => void;
  currentModelKey: string | null;
  onSave: (key: string | null) => void;
}) {
  const { t } = useTranslation();
  const [value, setValue] = useState(currentModelKey);
  return (
    <Modal isOpen={isOpen} onClose={onClose} title={t('printerModel.label')} maxWidth="600px">
      <div data-testid="model-dialog">
        <PrinterModelPicker value={value} onChange={setValue} />
        <ButtonRow>
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button
            data-testid="model-save"
            onClick={() => {
              onSave(value);
              onClose();
            }}
          >
            {t('common.save')}
          </Button>
        </ButtonRow>
      </div>
    </Modal>
  );
}

export const NAME_LIMIT = 64;

export function RenameDialog({
  currentName,
  isLocal,
  onClose,
  onSave,
}: {
  currentName: string;
  isLocal: boolean;
  onClose: () => void;
  onSave: (name: string) => Promise<string | null>;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState(currentName);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const submit = async () => {
    const trimmed = name.trim();
    if (!trimmed) return setError(t('renamePrinter.errorEmpty'));
    if (trimmed.length > NAME_LIMIT) return setError(t('renamePrinter.errorTooLong', { max: NAME_LIMIT }));
    if (trimmed === currentName.trim()) return onClose();
    setBusy(true);
    const failure = await onSave(trimmed);
    setBusy(false);
    if (failure === null) return onClose();
    setError(failure);
    setTimeout(() => field.current?.focus(), 0);
  };
  return (
    <Modal isOpen onClose={onClose} title={t('renamePrinter.title')} maxWidth="500px">
      <form
        data-testid="rename-dialog"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <Input
          ref={field}
          label={t('renamePrinter.label')}
          value={name}
          maxLength={NAME_LIMIT}
          readOnly={busy}
          autoFocus
          onChange={(e) => {
            setName(e.target.value);
            setError(null);
          }}
          error={error ?? undefined}
          helperText={t(isLocal ? 'renamePrinter.hintLocal' : 'renamePrinter.hintCloud')}
        />
        <ButtonRow>
          <Button type="button" variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" disabled={busy}>
            {t('common.save')}
          </Button>
        </ButtonRow>
      </form>
    </Modal>
  );
}

export function PairDialog({ printer, onClose, onOwner }: { printer: LocalPrinter; onClose: () => void; onOwner: () => void }) {
  const { t } = useTranslation();
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setError(null), [code]);
  const submit = async () => {
    if (code.length !== 6 || busy) return;
    setBusy(true);
    setError(null);
    const result = await pairPrinter(printer.host, code, pairingDeviceName(navigator.platform, navigator.userAgent));
    if (result.kind === 'owner' || result.kind === 'pending') {
      try {
        await storePairedToken(printer.id, result.token);
      } catch (failure) {
        setBusy(false);
        const refusal = reportSecretRefusal(failure);
        return setError(t(refusal ? secretRefusalKey(refusal) : 'pair.error.not_saved'));
      }
      setBusy(false);
      if (result.kind === 'pending') return setPending(true);
      onClose();
      onOwner();
      return;
    }
    setBusy(false);
    setError(t(`pair.error.${result.kind === 'refused' ? result.reason : result.kind}`, { defaultValue: t('pair.error.refused') }));
  };
  return (
    <Modal isOpen onClose={onClose} title={t(pending ? 'pair.pending.title' : 'pair.title')} maxWidth="500px">
      {pending ? (
        <div data-testid="pair-pending">
          <p className="text-sm">{t('pair.pending.body')}</p>
          <ButtonRow>
            <Button onClick={onClose}>{t('pair.close')}</Button>
          </ButtonRow>
        </div>
      ) : (
        <form
          data-testid="pair-dialog"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <p className="mb-1 font-semibold">{printer.name}</p>
          <p className="mb-3 text-sm text-muted-foreground">{t('pair.subtitle')}</p>
          <Input
            label={t('pair.code')}
            inputMode="numeric"
            placeholder="000000"
            value={code}
            onChange={(e) => setCode(pairCodeInput(e.target.value))}
            autoFocus
            data-testid="pair-code"
          />
          <ErrorBox message={error} />
          <ButtonRow>
            <Button type="button" variant="outline" onClick={onClose}>
              {t('pair.cancel')}
            </Button>
            <Button type="submit" disabled={code.length !== 6 || busy} data-testid="pair-submit">
              {t('pair.submit')}
            </Button>
          </ButtonRow>
        </form>
      )}
    </Modal>
  );
}
