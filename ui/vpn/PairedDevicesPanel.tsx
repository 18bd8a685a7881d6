// The devices paired with a local printer: approve waiting requests with a
// role, reject them, or revoke devices already working.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Card, Select, SelectContent, SelectItem, SelectTrigger, SelectValue, Spinner } from '../kit';
import { readLocalPrinters } from '../services/printers/localPrinters';
import { backendApi } from '../services/hub/backendApi';
import { actionMessage, approveDevice, isPending, listDevices, removeDevice, ROLES, type ActionOutcome, type PairedDevice, type PairTarget } from './pairedDevices';

type PanelState = 'loading' | 'unpaired' | 'ready' | 'unauthorized' | 'forbidden' | 'unreachable';

const NOTES: Partial<Record<PanelState, string>> = {
  forbidden: 'pairedDevices.notOwner',
  unauthorized: 'pairedDevices.expired',
  unreachable: 'pairedDevices.unreachable',
};

function usePairTarget(printerId: string): PairTarget | null | undefined {
  const [target, setTarget] = useState<PairTarget | null | undefined>(undefined);
  useEffect(() => {
    let current = true;
    const host = readLocalPrinters().find((p) => p.id === printerId)?.host ?? '';
    if (!printerId || !host) {
      setTarget(null);
      return;
    }
    backendApi
      .getPairedToken(printerId)
      .then((token) => current && setTarget(typeof token === 'string' && token ? { host, token } : null))
      .catch(() => current && setTarget(null));
    return () => {
      current = false;
    };
  }, [printerId]);
  return target;
}

export function PairedDevicesPanel({ printerId }: { printerId: string }) {
  const { t } = useTranslation();
  const target = usePairTarget(printerId);
  const [state, setState] = useState<PanelState>('loading');
  const [devices, setDevices] = useState<PairedDevice[]>([]);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [message, setMessage] = useState('');
  const [role, setRole] = useState<string>('operator');

  const load = useCallback(async () => {
    if (!target) {
      setState(target === null ? 'unpaired' : 'loading');
      return;
    }
    setState('loading');
    const outcome = await listDevices(target);
    setState(outcome.state);
    setDevices(outcome.state === 'ready' ? outcome.devices : []);
  }, [target]);
  useEffect(() => {
    void load();
  }, [load]);

  const run = async (id: string, action: (target: PairTarget) => Promise<ActionOutcome>) => {
    setMessage('');
    let outcome: ActionOutcome = { kind: 'unreachable' };
    if (target) {
      setBusyId(id);
      try {
        outcome = await action(target);
      } finally {
        setBusyId(null);
      }
    }
    if (outcome.kind === 'ok' || outcome.kind === 'gone') await load();
    const shown = actionMessage(outcome);
    setMessage(shown === null ? '' : 'text' in shown ? shown.text : t(shown.key));
  };

  if (state === 'unpaired') return null;
  const pending = devices.filter(isPending);
  const active = devices.filter((d) => !isPending(d));
  const note = NOTES[state];
  const row = (device: PairedDevice, actions: React.ReactNode) => (
    <li key={device.id} data-paired-device={device.id} className="flex items-center gap-3 rounded-[12px] border border-white/8 bg-black/30 px-3 py-2">
      <span className="min-w-0 flex-1 truncate">{device.name}</span>
      <span className="text-sm text-muted-foreground">{t(`pairedDevices.role.${device.role}`, device.role)}</span>
      {actions}
    </li>
  );
  return (
    <Card padding="md" data-paired-devices={state}>
      <div className="mb-3 flex items-center justify-between">
        <h3 className="font-semibold">{t('pairedDevices.title')}</h3>
        <Button variant="outline" size="xs" onClick={() => void load()}>
          {t('pairedDevices.refresh')}
        </Button>
      </div>
      {state === 'loading' && (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Spinner size="sm" />
          {t('pairedDevices.loading')}
        </p>
      )}
      {note && <p className="text-sm text-muted-foreground">{t(note)}</p>}
      {message && (
        <p role="alert" className="mt-2 rounded-[10px] border border-red-500/30 bg-red-500/10 px-3 py-2 text-sm text-error">
          {message}
        </p>
      )}
      {pending.length > 0 && (
        <section className="mt-3">
          <h4 className="mb-2 text-sm font-semibold">{t('pairedDevices.pendingTitle')}</h4>
          <label className="mb-2 flex items-center gap-3 text-sm text-muted-foreground">
            {t('pairedDevices.roleLabel')}
            <Select value={role} onValueChange={setRole}>
              <SelectTrigger className="w-48" aria-label={t('pairedDevices.roleLabel')}>
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {ROLES.map((r) => (
                  <SelectItem key={r} value={r}>
                    {t(`pairedDevices.role.${r}`)}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </label>
          <ul className="flex flex-col gap-2">
            {pending.map((device) =>
              row(
                device,
                <>
                  <Button size="xs" variant="success" disabled={busyId === device.id} onClick={() => void run(device.id, (tg) => approveDevice(tg, device.id, role))}>
                    {t('pairedDevices.approve')}
                  </Button>
                  <Button size="xs" variant="destructive" disabled={busyId === device.id} onClick={() => void run(device.id, (tg) => removeDevice(tg, device.id))}>
                    {t('pairedDevices.reject')}
                  </Button>
                </>,
              ),
            )}
          </ul>
        </section>
      )}
      {active.length > 0 && (
        <section className="mt-3">
          <h4 className="mb-2 text-sm font-semibold">{t('pairedDevices.activeTitle')}</h4>
          <ul className="flex flex-col gap-2">
            {active.map((device) =>
              row(
                device,
                <Button size="xs" variant="destructive" disabled={busyId === device.id} onClick={() => void run(device.id, (tg) => removeDevice(tg, device.id))}>
                  {t('pairedDevices.revoke')}
                </Button>,
              ),
            )}
          </ul>
        </section>
      )}
      {state === 'ready' && pending.length === 0 && <p className="mt-3 text-sm text-muted-foreground">{t('pairedDevices.noPending')}</p>}
    </Card>
  );
}
