// The dock foot's command strip: the newest journal line and, on the toggle, the whole journal.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CommandLine, useJournal } from '../CommandLine';

export function CommandStrip({ printerId }: { printerId: string }) {
  const { t, i18n } = useTranslation();
  const entries = useJournal(printerId);
  const [open, setOpen] = useState(false);
  if (entries.length === 0) return null;
  return (
    <div className="flex w-full flex-col gap-1" data-testid="dock-commands">
      <div className="flex items-center justify-between gap-2">
        <CommandLine entry={entries[0]!} />
        <button className="shrink-0 text-[11px] text-muted-foreground hover:text-white" aria-expanded={open} onClick={() => setOpen(!open)} data-testid="dock-log-toggle">
          {t('workshop.commands.logToggle', { count: entries.length })}
        </button>
      </div>
      {open && (
        <ol className="flex flex-col gap-1 rounded-xl bg-black/30 p-2" aria-label={t('workshop.commands.log')} data-testid="dock-log">
          {entries.map((entry) => (
            <li key={entry.id} className="flex items-center gap-2">
              <span className="shrink-0 text-[11px] tabular-nums text-muted-foreground">
                {new Date(entry.startedAt).toLocaleTimeString(i18n.language, { hour: '2-digit', minute: '2-digit', second: '2-digit' })}
              </span>
              <CommandLine entry={entry} />
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
