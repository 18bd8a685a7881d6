// Changes a toolhead's nozzle diameter through the companion, which rewrites
// the configuration and restarts Klipper before it answers.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogBody, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Input, Spinner } from '../../kit';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { parseDiameter, storeConfirmed, storedToolheads, subscribeToolheads, writeNozzle, type Toolhead, type WriteReason } from './toolheads';

const PRESETS = [0.2, 0.4, 0.6, 0.8, 1];

export function useToolheads(): Toolhead[] | null {
  const { client } = useMoonraker();
  const baseUrl = client.url;
  // A new subscribe function re-subscribes, and each subscription is a poll's first user.
  const subscribe = useCallback((listener: () => void) => subscribeToolheads(baseUrl, (path, init) => client.fetch(path, init), listener), [baseUrl, client]);
  return useSyncExternalStore(subscribe, () => storedToolheads(baseUrl));
}

export function NozzleSettingsDialog({ tool, onClose }: { tool: Toolhead; onClose: () => void }) {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { canControl, isPrinting, isPaused } = usePrinterState();
  const [text, setText] = useState(tool.diameter_mm !== null ? String(tool.diameter_mm) : '');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<{ reason: WriteReason; detail?: string } | null>(null);
  const [saved, setSaved] = useState(false);
  const inFlight = useRef(false);
  useEffect(() => setError(null), [text]);

  const busy = !canControl || isPrinting || isPaused;
  const value = parseDiameter(text);
  const changed = value !== null && (tool.diameter_mm === null || Math.abs(value - tool.diameter_mm) >= 0.01);
  const canApply = !saving && !busy && changed;

  const apply = async () => {
    if (inFlight.current || value === null) return;
    inFlight.current = true;
    setSaving(true);
    const outcome = await writeNozzle((path, init) => client.fetch(path, init), tool, value);
    inFlight.current = false;
    setSaving(false);
    if (outcome.ok) {
      storeConfirmed(client.url, outcome.tools);
      setSaved(true);
    } else setError({ reason: outcome.reason, detail: outcome.detail });
  };

  return (
    <Dialog open onOpenChange={(open) => !open && !saving && onClose()}>
      <DialogContent
        size="sm"
        data-testid="dialog-nozzle"
        onEscapeKeyDown={(event) => saving && event.preventDefault()}
        onPointerDownOutside={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{t('nozzleSettings.title', { tool: tool.key.toUpperCase() })}</DialogTitle>
          <DialogDescription>{t('nozzleSettings.description')}</DialogDescription>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-3 text-sm">
          {saved ? (
            <p className="text-green-400" data-testid="nozzle-saved">
              {t('nozzleSettings.saved')}
            </p>
          ) : (
            <>
              <label className="flex flex-col gap-1">
                <span className="text-xs text-muted-foreground">{t('nozzleSettings.diameter')}</span>
                <Input inputMode="decimal" value={text} disabled={saving} onChange={(event) => setText(event.target.value)} data-testid="nozzle-diameter" />
                <span className="text-xs text-muted-foreground">{t('nozzleSettings.range')}</span>
              </label>
              <div className="flex gap-1">
                {PRESETS.map((preset) => (
                  <Button key={preset} size="xs" variant="ghost" disabled={saving} onClick={() => setText(String(preset))}>
                    {preset}
                  </Button>
                ))}
              </div>
              {busy && <p className="text-amber-300">{t('nozzleSettings.busy')}</p>}
              {saving && (
                <p className="flex items-center gap-2 text-muted-foreground">
                  <Spinner size="sm" /> {t('nozzleSettings.saving')}
                </p>
              )}
              {error && (
                <p className="text-red-400" data-testid="nozzle-error">
                  {t(`nozzleSettings.${error.reason}`, { detail: error.detail ?? '' })}
                </p>
              )}
            </>
          )}
        </DialogBody>
        <DialogFooter>
          {saved ? (
            <Button onClick={onClose}>{t('nozzleSettings.close')}</Button>
          ) : (
            <>
              <Button variant="outline" disabled={saving} onClick={onClose}>
                {t('common.cancel')}
              </Button>
              <Button disabled={!canApply} onClick={() => void apply()} data-testid="nozzle-apply">
                {t('nozzleSettings.apply')}
              </Button>
            </>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
