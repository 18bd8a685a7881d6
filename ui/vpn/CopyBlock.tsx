// A command to copy: shown after a "$" prompt (or inline), with a copy button
// that says "copied" for 2 s, or how to copy by hand when the clipboard refuses.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn } from '../kit';

export const COPIED_MS = 2_000;

export function CopyBlock({ text, label, inline = false, onCopied }: { text: string; label: string; inline?: boolean; onCopied?: () => void }) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  const [failed, setFailed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setFailed(false);
      setCopied(true);
      onCopied?.();
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      setFailed(true);
    }
  };
  return (
    <div data-copy-block>
      <div className={cn('flex items-center gap-3 rounded-[12px] border border-white/10 bg-black/40', inline ? 'px-3 py-1.5' : 'p-3')}>
        <code className="min-w-0 flex-1 select-all break-all font-mono text-[13px] text-accent-purple-bright">
          {!inline && <span className="mr-2 select-none text-muted-foreground">$</span>}
          {text}
        </code>
        <Button variant="outline" size="xs" onClick={() => void copy()}>
          {copied ? t('common.copied') : label}
        </Button>
      </div>
      {failed && (
        <p role="alert" className="mt-1 text-xs text-error">
          {t('remoteAccess.copyFailed')}
        </p>
      )}
    </div>
  );
}
