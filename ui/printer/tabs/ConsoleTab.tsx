// The printer's G-code terminal: sent commands and responses by time, line
// classes, a temperature-report filter, completion, history and quick commands.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, useConfirm } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { useGcode } from '../hooks/useGcode';
import { useMacros } from '../hooks/useMacros';
import { usePrinterState } from '../../services/printers/page/contexts';
import {
  completionList,
  consoleEntries,
  historyStep,
  isTemperatureReport,
  lineClass,
  QUICK_COMMANDS,
  refusalReason,
  shownText,
  suggestionsFor,
  telemetryPairs,
  type LineClass,
  type QuickCommand,
  type Suggestion,
} from '../widgets/consoleLines';

const FOLLOW_PX = 40;
const BLUR_CLOSE_MS = 150;
const NARROW_PX = 520;

const CLASS_COLOURS: Record<LineClass, string> = {
  error: 'text-red-400',
  echo: 'text-sky-300',
  telemetry: 'text-zinc-300',
  status: 'text-emerald-300',
  info: 'text-zinc-400',
  response: 'text-zinc-200',
};

/** The marker after a line cut to the console's length. */
function CutMarker({ cut }: { cut: number }) {
  const { t } = useTranslation();
  return cut > 0 ? <span className="text-zinc-500" data-testid="console-cut">{` ${t('pp.lineCut', { count: cut })}`}</span> : null;
}

function Line({ message, cut }: { message: string; cut: number }) {
  const kind = lineClass(message);
  const text = shownText(message, kind);
  if (kind === 'telemetry')
    return (
      <span className="flex flex-wrap gap-x-3">
        {telemetryPairs(text).map((pair, index) => (
          <span key={index}>
            <span style={pair.colour ? { color: pair.colour } : undefined} className={pair.colour ? undefined : 'text-zinc-400'}>
              {pair.label}:
            </span>{' '}
            {pair.value}
          </span>
        ))}
        <CutMarker cut={cut} />
      </span>
    );
  return (
    <span className={cn('min-w-0 break-words', CLASS_COLOURS[kind])}>
      {text}
      <CutMarker cut={cut} />
    </span>
  );
}

export default function ConsoleTab() {
  const { t, i18n } = useTranslation();
  const gcode = useGcode({ loadGcodeStore: true });
  const { macros } = useMacros();
  const { canControl } = usePrinterState();
  const embed = useDashboardEmbed();
  const { confirm, dialog } = useConfirm();
  const [hideTemps, setHideTemps] = useState(true);
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [selected, setSelected] = useState(0);
  const [historyIndex, setHistoryIndex] = useState(-1);
  const [following, setFollowing] = useState(true);
  const log = useRef<HTMLDivElement>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(blurTimer.current), []);

  const list = useMemo(() => completionList(macros.map((macro) => macro.name)), [macros]);
  const suggestions = suggestionsFor(text, list);
  const showSuggestions = open && suggestions.length > 0;

  const entries = useMemo(() => consoleEntries(gcode.history, gcode.wsResponsesTimestamped), [gcode.history, gcode.wsResponsesTimestamped]);
  const shown = hideTemps ? entries.filter((entry) => entry.kind !== 'response' || !isTemperatureReport(entry.message)) : entries;

  useEffect(() => {
    if (following && log.current) log.current.scrollTop = log.current.scrollHeight;
  }, [shown.length, following]);

  const send = async (command: string) => {
    const trimmed = command.trim();
    if (!trimmed || gcode.isSending) return;
    setText('');
    setHistoryIndex(-1);
    setFollowing(true);
    await gcode.sendGcode(trimmed);
  };

  const accept = (item: Suggestion) => {
    setText(`${item.command} `);
    setOpen(false);
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (showSuggestions) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const delta = event.key === 'ArrowDown' ? 1 : -1;
        setSelected((current) => (current + delta + suggestions.length) % suggestions.length);
        return;
      }
      if (event.key === 'Tab' || event.key === 'Enter') {
        event.preventDefault();
        accept(suggestions[Math.min(selected, suggestions.length - 1)]!);
        return;
      }
      if (event.key === 'Escape') {
        setOpen(false);
        return;
      }
    }
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      const step = historyStep(
        gcode.history.map((item) => item.command),
        historyIndex,
        event.key === 'ArrowUp' ? 'up' : 'down',
      );
      setHistoryIndex(step.index);
      setText(step.text);
      return;
    }
    if (event.key === 'Enter') void send(text);
  };

  const runQuick = async (quick: QuickCommand) => {
    if (quick.confirm) {
      const message = `${t('pp.runCommandConfirm', { cmd: quick.command })}${quick.danger ? ` ${t('pp.runCommandDanger')}` : ''}`;
      if (!(await confirm({ title: quick.label, message, confirmLabel: t('pp.execute'), danger: quick.danger }))) return;
    }
    await send(quick.command);
  };

  const timeOf = (timestamp: number) => new Date(timestamp).toLocaleTimeString(i18n.language, { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  const hiddenCount = entries.length - shown.length;
  let placeholder: string | null = null;
  if (gcode.cacheError && !shown.length) placeholder = t('pp.consoleHistoryFailed', { error: gcode.cacheError });
  else if (gcode.isLoadingCache && !shown.length) placeholder = t('pp.loadingHistory');
  else if (!shown.length && hiddenCount > 0) placeholder = t('pp.tempReportsHidden', { count: hiddenCount });
  else if (!shown.length) placeholder = t('pp.gcodeTerminalHint');
  const narrow = embed.isNarrowEmbed(NARROW_PX);

  return (
    <div className={cn('flex min-h-0 gap-3 p-3 text-xs', embed.fixedHeight ? 'h-full' : 'h-[520px]')} data-testid="tab-console">
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div className="flex items-center gap-2">
          {!embed.embedded && (
            <span className="text-sm font-medium">
              {t('pp.gcodeConsole')} <span className="text-muted-foreground">{shown.length}</span>
            </span>
          )}
          <Button
            size="xs"
            variant={hideTemps ? 'default' : 'ghost'}
            aria-pressed={hideTemps}
            title={t(hideTemps ? 'pp.showTempReports' : 'pp.hideTempReports')}
            onClick={() => setHideTemps((value) => !value)}
            data-testid="console-temp-filter"
          >
            T°
          </Button>
          <Button size="xs" variant="ghost" className="ml-auto" onClick={() => (gcode.clearHistory(), gcode.clearWsResponses())}>
            {t('pp.clear')}
          </Button>
        </div>
        <div
          ref={log}
          className="relative min-h-0 flex-1 overflow-auto rounded-lg border border-white/10 bg-black/30 p-2 font-mono"
          data-testid="console-log"
          onScroll={(event) => {
            const node = event.currentTarget;
            setFollowing(node.scrollHeight - node.scrollTop - node.clientHeight <= FOLLOW_PX);
          }}
        >
          {placeholder && (
            <p className="text-muted-foreground">
              {placeholder}
              {!shown.length && hiddenCount > 0 && !gcode.isLoadingCache && (
                <button type="button" className="ml-2 underline" onClick={() => setHideTemps(false)}>
                  {t('common.show')}
                </button>
              )}
            </p>
          )}
          {shown.map((entry) => (
            <div key={entry.key} className="flex gap-2 leading-5">
              <span className="shrink-0 text-zinc-500">{timeOf(entry.timestamp)}</span>
              {entry.kind === 'command' ? (
                <span className="flex min-w-0 flex-col">
                  <span className="break-words text-accent-purple">
                    ❯ {entry.command}
                    {entry.response === null && <CutMarker cut={entry.cut} />}
                  </span>
                  {entry.response && entry.response !== 'ok' && (
                    <span className={cn('break-words', entry.success ? 'text-zinc-300' : 'text-red-400')} data-testid={entry.success ? undefined : 'console-refusal'}>
                      {entry.success ? entry.response : `${t('pp.commandError')}: ${refusalReason(entry.response)}`}
                      <CutMarker cut={entry.cut} />
                    </span>
                  )}
                </span>
              ) : (
                <Line message={entry.message} cut={entry.cut} />
              )}
            </div>
          ))}
        </div>
        {!following && (
          <Button size="xs" variant="outline" className="self-center" onClick={() => setFollowing(true)}>
            {t('pp.scrollDown')}
          </Button>
        )}
        <div className="relative flex gap-2">
          {showSuggestions && (
            <div
              className="absolute bottom-full left-0 z-20 mb-1 w-full max-w-md rounded-lg border border-white/15 bg-zinc-900 p-1 shadow-xl"
              role="listbox"
              data-testid="console-suggestions"
            >
              {suggestions.map((item, index) => (
                <button
                  key={item.command}
                  type="button"
                  role="option"
                  aria-selected={index === selected}
                  className={cn('flex w-full justify-between gap-3 rounded px-2 py-1 text-left', index === selected && 'bg-primary/25')}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => accept(item)}
                >
                  <span className="font-mono">{item.command}</span>
                  <span className="truncate text-muted-foreground">{t(item.descriptionKey ?? 'pp.macro')}</span>
                </button>
              ))}
              <p className="px-2 pt-1 text-[10px] text-muted-foreground">{t('pp.suggestionsHint')}</p>
            </div>
          )}
          <input
            className="flex-1 rounded-md border border-white/15 bg-black/30 px-2 py-1.5 font-mono outline-none focus:border-primary/70"
            placeholder={t('pp.commandPlaceholder')}
            value={text}
            disabled={!canControl}
            data-testid="console-input"
            onChange={(event) => {
              setText(event.target.value);
              setOpen(true);
              setSelected(0);
            }}
            onKeyDown={onKey}
            onFocus={() => setOpen(true)}
            onBlur={() => {
              clearTimeout(blurTimer.current);
              blurTimer.current = setTimeout(() => setOpen(false), BLUR_CLOSE_MS);
            }}
          />
          <Button size="xs" disabled={!canControl || gcode.isSending || !text.trim()} onClick={() => void send(text)} data-testid="console-send">
            {t('pp.send')}
          </Button>
        </div>
      </div>
      {!narrow && (
        <div className="flex w-[160px] shrink-0 flex-col gap-1">
          <span className="text-muted-foreground">{t('pp.commands')}</span>
          {QUICK_COMMANDS.map((quick) => {
            const disabled = !canControl && !quick.withoutControl;
            return (
              <Button
                key={quick.command}
                size="xs"
                variant={quick.danger ? 'destructive' : 'outline'}
                disabled={disabled}
                title={disabled ? t('pp.klipperNotReady') : quick.command}
                onClick={() => void runQuick(quick)}
                data-testid={`quick-${quick.command}`}
              >
                {quick.label}
              </Button>
            );
          })}
        </div>
      )}
      {dialog}
    </div>
  );
}
