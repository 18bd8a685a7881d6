// One line of a printer's command journal, and the hook that follows the
// journal of one printer.
import { Check, CircleHelp, Loader2, X } from 'lucide-react';
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { journal, type JournalEntry, type JournalPhase } from './actionStores';

const NONE: readonly JournalEntry[] = [];

/** The printer's journal, newest first, kept current. */
export function useJournal(printerId: string | null): readonly JournalEntry[] {
  return useSyncExternalStore(journal.subscribe, () => (printerId ? journal.entries(printerId) : NONE));
}

/** Seconds as the journal shows them: one decimal under 10 s, whole from 10 s; a decimal comma in Russian. */
export function journalSeconds(ms: number, language: string): string {
  const s = Math.max(0, ms) / 1000;
  const text = s < 10 ? (Math.floor(s * 10) / 10).toFixed(1) : String(Math.floor(s));
  return language.startsWith('ru') ? text.replace('.', ',') : text;
}

const LOOK: Record<JournalPhase, { color: string; Icon: typeof Check }> = {
  running: { color: 'var(--color-accent-purple)', Icon: Loader2 },
  done: { color: 'var(--color-command-done)', Icon: Check },
  refused: { color: 'var(--color-accent-rose)', Icon: X },
  unknown: { color: 'var(--color-accent-amber)', Icon: CircleHelp },
};

export function CommandLine({ entry }: { entry: JournalEntry }) {
  const { t, i18n } = useTranslation();
  const [now, setNow] = useState(Date.now);
  const running = entry.phase === 'running';
  useEffect(() => {
    if (!running) return undefined;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [running]);
  const { color, Icon } = LOOK[entry.phase];
  const s = journalSeconds((entry.endedAt ?? now) - entry.startedAt, i18n.language);
  return (
    <div className="flex min-w-0 items-center gap-1.5 text-xs" data-testid="command-line" data-phase={entry.phase}>
      <Icon size={13} className={running ? 'shrink-0 animate-spin' : 'shrink-0'} style={{ color }} aria-hidden />
      {running && <span className="sr-only">{t('workshop.commands.phase.runningSr')}</span>}
      <span className="truncate">
        <b>{entry.label}</b>
        {' · '}
        <span style={{ color }}>{t(`workshop.commands.phase.${entry.phase}`, { s })}</span>
        {entry.note && <span className="text-muted-foreground">{` ${entry.note}`}</span>}
      </span>
    </div>
  );
}
