// The printer's SSH server through a local port: asks the companion service
// whether SSH runs, opens the application's SSH tunnel and shows the command.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Card } from '../kit';
import { useMoonraker } from '../services/printers/moonraker/MoonrakerProvider';
import { backendApi } from '../services/hub/backendApi';
import { logger } from '../framework/logger';
import { readSshStatus, sshCommand, sshNote, SSH_UNKNOWN, type SshStatus } from './ssh';

export interface SshAccessPanelProps {
  status: SshStatus;
  port: number | null;
  onOpen: () => void;
  onClose: () => void;
}

export function SshAccessPanel({ status, port, onOpen, onClose }: SshAccessPanelProps) {
  const { t } = useTranslation();
  const note = sshNote(status);
  const command = port !== null && status.kind === 'ok' ? sshCommand(port, status.suggestedUser) : null;
  return (
    <Card padding="md" data-ssh-card>
      <h3 className="mb-3 font-semibold">{t('pp.sshTitle')}</h3>
      {note && <p className="text-sm text-muted-foreground">{t(note)}</p>}
      {!note && port === null && (
        <div className="flex items-center gap-4">
          <Button size="sm" onClick={onOpen}>
            {t('pp.sshOpen')}
          </Button>
          <span className="text-sm text-muted-foreground">{t('pp.sshHint')}</span>
        </div>
      )}
      {command && (
        <div className="flex flex-wrap items-center gap-3">
          <code data-ssh-command className="select-all rounded-[10px] bg-black/40 px-3 py-2 font-mono text-[13px] text-accent-purple-bright">
            {command}
          </code>
          <Button variant="outline" size="xs" onClick={() => void navigator.clipboard.writeText(command).catch(() => undefined)}>
            {t('pp.sshCopy')}
          </Button>
          <Button variant="outline" size="xs" onClick={onClose}>
            {t('pp.sshClose')}
          </Button>
        </div>
      )}
    </Card>
  );
}

const closeTunnel = () => backendApi.closeSshTunnel().catch(() => undefined);

export function SshAccessCard() {
  const { client } = useMoonraker();
  const [status, setStatus] = useState<SshStatus>(SSH_UNKNOWN);
  const [port, setPort] = useState<number | null>(null);

  useEffect(() => {
    let current = true;
    void readSshStatus((path) => client.fetch(path)).then((read) => current && setStatus(read));
    return () => {
      current = false;
    };
  }, [client]);

  useEffect(() => () => void closeTunnel(), []);

  const open = async () => {
    // The bearer the page itself uses for this address: the hub token through the hub,
    // the printer's paired token on its own network.
    const token = client.nativeRequest('').authToken ?? '';
    try {
      const answer = await backendApi.openSshTunnel(client.url, token);
      setPort(answer.port);
    } catch (error) {
      logger.warn('[ssh] tunnel did not open:', error);
    }
  };
  const close = () => {
    void closeTunnel();
    setPort(null);
  };
  return <SshAccessPanel status={status} port={port} onOpen={() => void open()} onClose={close} />;
}

export default SshAccessCard;
