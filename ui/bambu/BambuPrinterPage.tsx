// The page of one control-level Bambu printer: readings, job actions,
// printer errors, access-code change and removal. No route mounts it in
// this build; `/printer/:id` is the Klipper printer page.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { Alert, Badge, Button, Dialog, DialogBody, DialogContent, DialogHeader, DialogTitle, Spinner, useConfirm } from '../kit';
import AccessCodeForm from './AccessCodeForm';
import BambuGuide from './BambuGuide';
import BambuReadings from './BambuReadings';
import { useBambu } from './BambuProvider';
import { actionStillApplies, actionsFor, commandFailure, severityVariant } from './page';
import type { ControlCommand } from '../services/printers/bambu/types';

type CodeDialog = { view: 'form' } | { view: 'guide'; step: number } | null;

export default function BambuPrinterPage() {
  const { t } = useTranslation();
  const { id } = useParams<{ id: string }>();
  const navigate = useNavigate();
  const { printers, loading, command, updateCode, remove } = useBambu();
  const { dialog: confirmDialog, confirm } = useConfirm();
  const printer = printers.find((item) => item.id === id && item.level === 'control');
  const latest = useRef(printer?.state ?? null);
  latest.current = printer?.state ?? null;

  const [running, setRunning] = useState<ControlCommand | 'remove' | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [codeDialog, setCodeDialog] = useState<CodeDialog>(null);
  const [guideOpen, setGuideOpen] = useState(false);

  if (!printer) {
    if (loading) return <p className="p-6 text-muted-foreground">{t('common.loading')}</p>;
    return (
      <div className="flex flex-col items-start gap-3 p-6">
        <h1 className="text-[20px] font-semibold">{t('bambu.page.notFound')}</h1>
        <Link to="/" className="text-interactive hover:underline">
          {t('bambu.page.home')}
        </Link>
      </div>
    );
  }

  const state = printer.state;
  const online = state?.connection === 'online';
  const busy = running !== null;

  const act = async (action: ControlCommand) => {
    if (busy || !state || state.connection !== 'online') return;
    const before = state;
    if (action === 'cancel') {
      const confirmed = await confirm({
        title: t('bambu.page.cancel'),
        message: before.job?.name ? t('bambu.page.confirmCancel', { job: before.job.name }) : t('bambu.page.confirmUnnamed'),
        confirmLabel: t('bambu.page.cancel'),
      });
      if (!confirmed) return;
    }
    if (!actionStillApplies(before, latest.current)) return;
    setRunning(action);
    setFailure(null);
    try {
      await command(printer.id, action);
    } catch (error) {
      const text = commandFailure(error);
      setFailure(t(text.key, text.values));
    } finally {
      setRunning(null);
    }
  };

  const removePrinter = async () => {
    const confirmed = await confirm({
      title: t('printers.deleteConfirmTitle'),
      message: t('bambu.removeConfirm', { name: printer.name }),
      confirmLabel: t('bambu.remove'),
    });
    if (!confirmed) return;
    setRunning('remove');
    setFailure(null);
    try {
      await remove(printer.id);
      navigate('/', { replace: true });
    } catch {
      setFailure(t('bambu.removeFailed'));
      setRunning(null);
    }
  };

  const device = { serial: printer.serial, modelCode: printer.modelCode, modelName: printer.modelName };
  return (
    <div className="flex flex-col gap-4 p-6">
      <header className="flex items-center gap-3">
        <h1 className="text-[20px] font-semibold">{printer.name}</h1>
        <Badge variant="outline">{t('bambu.brand')}</Badge>
        <span className="text-muted-foreground">{printer.modelName}</span>
      </header>

      <section className="flex flex-col gap-3 rounded-[16px] border border-white/10 p-4">
        <BambuReadings state={state} onGuide={() => setGuideOpen(true)} />
        <div className="flex gap-2">
          {actionsFor(state?.activity).map((action) => (
            <Button key={action} size="sm" variant={action === 'cancel' ? 'destructive' : 'outline'} disabled={busy || !online} onClick={() => void act(action)}>
              {running === action && <Spinner size="sm" className="mr-2" />}
              {t(`bambu.page.${action}`)}
            </Button>
          ))}
        </div>
        {failure && <Alert variant="destructive">{failure}</Alert>}
      </section>

      {state && state.errors.length > 0 && (
        <section className="flex flex-col gap-2">
          <h2 className="text-[15px] font-semibold">{t('bambu.page.errors')}</h2>
          {state.errors.map((error) => (
            <Alert key={`${error.code}-${error.text}`} variant={severityVariant(error.severity)} data-severity={error.severity}>
              {error.code} — {error.text}
            </Alert>
          ))}
        </section>
      )}

      <div className="flex gap-2">
        <Button variant="outline" size="sm" disabled={busy} onClick={() => setCodeDialog({ view: 'form' })}>
          {t('bambu.page.update')}
        </Button>
        <Button variant="destructive" size="sm" disabled={busy} onClick={() => void removePrinter()}>
          {t('bambu.page.remove')}
        </Button>
      </div>

      <Dialog open={codeDialog !== null} onOpenChange={(open) => !open && setCodeDialog(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('bambu.page.update')}</DialogTitle>
          </DialogHeader>
          <DialogBody>
            {codeDialog?.view === 'guide' ? (
              <BambuGuide device={device} initialStep={codeDialog.step} enterCode onBack={() => setCodeDialog({ view: 'form' })} onDone={() => setCodeDialog({ view: 'form' })} />
            ) : (
              <AccessCodeForm
                existingName={printer.name}
                save={(code) => updateCode(printer.id, code)}
                onSuccess={() => setCodeDialog(null)}
                onGuide={(step) => setCodeDialog({ view: 'guide', step })}
                onBack={() => setCodeDialog(null)}
              />
            )}
          </DialogBody>
        </DialogContent>
      </Dialog>

      <Dialog open={guideOpen} onOpenChange={setGuideOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{printer.name}</DialogTitle>
          </DialogHeader>
          <DialogBody>
            <BambuGuide device={device} onBack={() => setGuideOpen(false)} onDone={() => setGuideOpen(false)} />
          </DialogBody>
        </DialogContent>
      </Dialog>
      {confirmDialog}
    </div>
  );
}
