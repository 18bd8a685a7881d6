// The printer's SSH server through a local port: asks the companion service
// whether SSH runs, opens the application's SSH tunnel and shows the command,
// and says so when the port closes by itself (the idle limit, an error).
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Card } from '../kit';
import { useMoonraker } from '../services/printers/moonraker/MoonrakerProvider';
import { backendApi, listenSshTunnelClosed, type SshTunnelClosed } from '../services/hub/backendApi';
import { logger } from '../framework/logger';
import { afterTunnelClosed, NO_TUNNEL, readSshStatus, sshClosedNote, sshCommand, sshNote, SSH_UNKNOWN, type SshStatus, type SshTunnel } from './ssh';

export interface SshAccessPanelProps {
  status: SshStatus;
  port: number | null;
  /** Why the last port closed by itself; null when it did not. */
  closed: SshTunnelClosed['reason'] | null;
  onOpen: () => void;
  onClose: () => void;
}

export function SshAccessPanel({ status, port, closed, onOpen, onClose }: SshAccessPanelProps) {
  const { t } = useTranslation();
  const note = sshNote(status);
  const command = port !== null && status.kind === 'ok' ? sshCommand(port, status.suggestedUser) : null;
  return (
    <Card padding="md" data-ssh-card>
      <h3 className="mb-3 font-semibold">{t('pp.sshTitle')}</h3>
      {note && <p className="text-sm text-muted-foreground">{t(note)}</p>}
      {!note && port === null && closed && (
        <p role="status" data-ssh-closed className={`mb-3 text-sm ${closed === 'error' ? 'text-destructive' : 'text-foreground'}`}>
          {t(sshClosedNote(closed))}
        </p>
      )}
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
  const [tunnel, setTunnel] = useState<SshTunnel>(NO_TUNNEL);

  useEffect(() => {
    let current = true;
    void readSshStatus((path) => client.fetch(path)).then((read) => current && setStatus(read));
    return () => {
      current = false;
    };
  }, [client]);

  useEffect(() => {
    let mounted = true;
    let stop: (() => void) | null = null;
    listenSshTunnelClosed((closed) => setTunnel((shown) => afterTunnelClosed(shown, closed)))
      .then((unlisten) => {
        if (mounted) stop = unlisten;
        else unlisten();
      })
      .catch((error) => logger.warn('[ssh] no reports of the tunnel closing:', error));
    return () => {
      mounted = false;
      stop?.();
      void closeTunnel();
    };
  }, []);

  const open = async () => {
    // The bearer the page itself uses for this address: the hub token through the hub,
    // the printer's paired token on its own network.
    const token = client.nativeRequest('').authToken ?? '';
    try {
      const answer = await backendApi.openSshTunnel(client.url, token);
      setTunnel({ kind: 'open', port: answer.port });
    } catch (error) {
      logger.warn('[ssh] tunnel did not open:', error);
    }
  };
  const close = () => {
    void closeTunnel();
    setTunnel(NO_TUNNEL);
  };
  return (
    <SshAccessPanel
      status={status}
      port={tunnel.kind === 'open' ? tunnel.port : null}
      closed={tunnel.kind === 'closed' ? tunnel.reason : null}
      onOpen={() => void open()}
      onClose={close}
    />
  );
}

export default SshAccessCard;
