// The add-printer dialog's Bambu steps: the level of access to choose, then
// the printers heard on the network, each added at send level.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CheckCircle2, FileUp, SlidersHorizontal } from 'lucide-react';
import { Alert, Button, Spinner } from '../../kit';
import { openBambuConnectHelp, useBambu, type SeenDto } from '../../bambu';
import { ButtonRow, ChoiceCard, ErrorBox } from './dialogs';

/** How long an empty list of heard printers reads as still searching. */
export const SEARCH_GRACE_MS = 10_000;

/** What the Bambu steps need to know of the computer they run on. */
export interface BambuPlatform {
  /** Bambu Connect exists here (Windows or macOS). */
  connect: boolean;
  windows: boolean;
}

const ADD_FAILURES: Record<string, string> = { duplicate: 'bambu.duplicate', not_seen: 'bambu.not_seen' };

/** The text key of a refused send-level add. */
export const addFailureKey = (rejection: unknown) => ADD_FAILURES[String(rejection)] ?? 'bambu.addFailed';

const MODES: Partial<Record<SeenDto['mode'], string>> = { lan: 'bambu.lan', cloud: 'bambu.cloud' };

export function BambuLevel({ platform, onFiles, onBack }: { platform: BambuPlatform; onFiles: () => void; onBack: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-3" data-testid="add-bambu-level">
      <div className="grid grid-cols-2 gap-4">
        <ChoiceCard
          testId="bambu-files"
          icon={FileUp}
          tone="green"
          title={t('bambu.files')}
          subtitle={t(platform.connect ? 'bambu.filesHint' : 'bambu.setup.noConnect')}
          disabled={!platform.connect}
          onClick={onFiles}
        />
        <ChoiceCard
          testId="bambu-control"
          icon={SlidersHorizontal}
          tone="cyan"
          title={t('bambu.control')}
          subtitle={t('bambu.controlHint')}
          badge={t('bambu.soon')}
          disabled
          onClick={() => {}}
        />
      </div>
      <ButtonRow>
        <Button variant="outline" onClick={onBack}>
          {t('addPrinter.back')}
        </Button>
      </ButtonRow>
    </div>
  );
}

function ConnectNote({ onError }: { onError: (key: string | null) => void }) {
  const { t } = useTranslation();
  const { connectStatus, recheckConnect } = useBambu();
  if (connectStatus === 'installed')
    return (
      <p className="flex items-center gap-2 text-sm text-emerald-400" data-testid="bambu-connect-installed">
        <CheckCircle2 size={16} />
        {t('bambu.installed')}
      </p>
    );
  if (connectStatus !== 'missing') return null;
  return (
    <Alert variant="warning" data-testid="bambu-connect-missing">
      <p>{t('bambu.missingHint')}</p>
      <div className="mt-2 flex gap-2">
        <Button
          size="sm"
          onClick={() => {
            onError(null);
            openBambuConnectHelp().catch(() => onError('bambu.downloadFailed'));
          }}
        >
          {t('bambu.download')}
        </Button>
        <Button
          size="sm"
          variant="outline"
          onClick={() => {
            onError(null);
            void recheckConnect().then((read) => !read && onError('bambu.checkFailed'));
          }}
        >
          {t('bambu.recheck')}
        </Button>
      </div>
    </Alert>
  );
}

function HeardPrinter({ printer, added, adding, onAdd }: { printer: SeenDto; added: boolean; adding: boolean; onAdd: () => void }) {
  const { t } = useTranslation();
  const mode = MODES[printer.mode];
  const details = [`…${printer.serial.slice(-4)}`, printer.firmware, t(printer.online ? 'bambu.online' : 'bambu.offline'), mode && t(mode)];
  return (
    <li className="flex items-center justify-between gap-3 rounded-xl border border-white/10 px-4 py-3" data-testid="bambu-heard" data-serial={printer.serial}>
      <span className="flex flex-col">
        <strong>{[printer.modelName, printer.deviceName].filter(Boolean).join(' ')}</strong>
        <span className="text-xs text-muted-foreground">{details.filter(Boolean).join(' · ')}</span>
      </span>
      {added ? (
        <span className="text-sm text-emerald-400">{t('bambu.added')}</span>
      ) : (
        <Button size="sm" disabled={adding} onClick={onAdd}>
          {t('nav.add')}
        </Button>
      )}
    </li>
  );
}

export function BambuSend({ platform, onAdded, onBack }: { platform: BambuPlatform; onAdded: () => void; onBack: () => void }) {
  const { t } = useTranslation();
  const { seen, records, discoveryError, add } = useBambu();
  const [waited, setWaited] = useState(false);
  const [adding, setAdding] = useState<string | null>(null);
  const [errorKey, setErrorKey] = useState<string | null>(null);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    const timer = setTimeout(() => setWaited(true), SEARCH_GRACE_MS);
    return () => {
      shown.current = false;
      clearTimeout(timer);
    };
  }, []);

  const addPrinter = async (serial: string) => {
    setAdding(serial);
    setErrorKey(null);
    try {
      await add(serial);
      if (shown.current) onAdded();
    } catch (rejection) {
      if (shown.current) setErrorKey(addFailureKey(rejection));
    } finally {
      if (shown.current) setAdding(null);
    }
  };

  const listed = new Set(records.map((record) => record.serial));
  let heard;
  if (discoveryError)
    heard = (
      <p className="text-sm text-red-400" data-testid="bambu-discovery-error">
        {t(discoveryError === 'bind_failed' ? 'bambu.bindFailed' : 'bambu.discoveryFailed')}
      </p>
    );
  else if (!seen.length && !waited)
    heard = (
      <p className="flex items-center gap-2 text-sm text-muted-foreground" data-testid="bambu-searching">
        <Spinner size="sm" label={t('bambu.searching')} />
        {t('bambu.searching')}
      </p>
    );
  else if (!seen.length)
    heard = (
      <div className="text-sm text-muted-foreground" data-testid="bambu-empty">
        <p>{t('bambu.empty')}</p>
        {platform.windows && <p className="mt-1">{t('bambu.windowsHint')}</p>}
      </div>
    );

  return (
    <div className="flex flex-col gap-3" data-testid="add-bambu-send">
      <ConnectNote onError={setErrorKey} />
      {heard}
      {seen.length > 0 && (
        <ul className="flex flex-col gap-2">
          {seen.map((printer) => (
            <HeardPrinter key={printer.serial} printer={printer} added={listed.has(printer.serial)} adding={adding !== null} onAdd={() => void addPrinter(printer.serial)} />
          ))}
        </ul>
      )}
      <ErrorBox message={errorKey && t(errorKey)} />
      <ButtonRow>
        <Button variant="outline" onClick={onBack}>
          {t('addPrinter.back')}
        </Button>
      </ButtonRow>
    </div>
  );
}
