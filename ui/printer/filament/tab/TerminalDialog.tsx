// The printer's recent console lines, asked of the bridge every 2 s while open,
// following the newest line while the view is at the bottom.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogBody, DialogContent, DialogHeader, DialogTitle } from '../../../kit';
import { useReelmarkApi } from './bridge';

export const TERMINAL_LINES = 800;
export const TERMINAL_REFRESH_MS = 2000;
const FOLLOW_WITHIN_PX = 40;

export function TerminalDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const bridge = useReelmarkApi();
  const [lines, setLines] = useState<string[]>([]);
  const [following, setFollowing] = useState(true);
  const view = useRef<HTMLDivElement>(null);

  const load = useCallback(async () => {
    const answer = await bridge.invoke('get-moonraker-logs', { limit: TERMINAL_LINES });
    if (answer.success && Array.isArray(answer.lines)) setLines(answer.lines.filter((line): line is string => typeof line === 'string'));
  }, [bridge]);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), TERMINAL_REFRESH_MS);
    return () => clearInterval(timer);
  }, [load]);

  useEffect(() => {
    if (following && view.current) view.current.scrollTop = view.current.scrollHeight;
  }, [lines, following]);

  const onScroll = () => {
    const node = view.current;
    if (node) setFollowing(node.scrollHeight - node.scrollTop - node.clientHeight <= FOLLOW_WITHIN_PX);
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="xl" data-testid="terminal-dialog">
        <DialogHeader>
          <DialogTitle>{t('pp.moonrakerTerminal')}</DialogTitle>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-2">
          <div ref={view} onScroll={onScroll} className="h-[50vh] overflow-auto rounded-xl bg-black/40 p-3 font-mono text-xs" data-testid="terminal-lines">
            {lines.length ? lines.map((line, index) => <div key={index}>{line}</div>) : <span className="text-muted-foreground">{t('pp.noData')}</span>}
          </div>
          <div className="flex gap-2">
            {!following && (
              <Button size="xs" variant="outline" onClick={() => setFollowing(true)}>
                {t('pp.scrollDown')}
              </Button>
            )}
            <Button size="xs" variant="outline" className="ml-auto" onClick={() => void load()}>
              {t('pp.refreshLogs')}
            </Button>
          </div>
        </DialogBody>
      </DialogContent>
    </Dialog>
  );
}
