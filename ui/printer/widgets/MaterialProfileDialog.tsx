// Material presets of the hub; choosing one heats the extruder, bed and chamber.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../../services/session/AuthProvider';
import { Button, Dialog, DialogBody, DialogContent, DialogDescription, DialogHeader, DialogTitle, Spinner } from '../../kit';
import { materialColour } from '../../services/production/plastics';
import { fetchPlastics, type Plastic } from './plastics';

type Load = { kind: 'loading' } | { kind: 'error' } | { kind: 'ready'; plastics: Plastic[] };

export function MaterialProfileDialog({ open, onClose, hasChamber, onChoose }: { open: boolean; onClose: () => void; hasChamber: boolean; onChoose: (plastic: Plastic) => void }) {
  const { t } = useTranslation();
  const { authToken } = useAuth();
  const [load, setLoad] = useState<Load>({ kind: 'loading' });
  const generation = useRef(0);

  const reload = useCallback(() => {
    generation.current += 1;
    const mine = generation.current;
    setLoad({ kind: 'loading' });
    fetchPlastics(authToken || null).then(
      (plastics) => mine === generation.current && setLoad({ kind: 'ready', plastics }),
      (error: unknown) => {
        console.error('[plastics] failed to load profiles:', error);
        if (mine === generation.current) setLoad({ kind: 'error' });
      },
    );
  }, [authToken]);
  useEffect(() => {
    if (open) reload();
  }, [open, reload]);

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent size="sm" data-testid="dialog-material-profile">
        <DialogHeader>
          <DialogTitle>{t('pp.materialProfile')}</DialogTitle>
          <DialogDescription>{t('pp.materialProfileDesc')}</DialogDescription>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-2">
          {load.kind === 'loading' && (
            <span className="flex items-center gap-2 text-sm text-muted-foreground">
              <Spinner size="sm" /> {t('pp.materialProfileLoading')}
            </span>
          )}
          {load.kind === 'error' && (
            <span className="flex items-center gap-3 text-sm text-red-400">
              {t('pp.materialProfileError')}
              <Button size="xs" variant="outline" onClick={reload}>
                {t('common.retry')}
              </Button>
            </span>
          )}
          {load.kind === 'ready' && load.plastics.length === 0 && <span className="text-sm text-muted-foreground">{t('pp.materialProfileEmpty')}</span>}
          {load.kind === 'ready' &&
            load.plastics.map((plastic) => (
              <button
                type="button"
                key={`${plastic.name}/${plastic.material}`}
                className="flex items-center gap-3 rounded-lg border border-white/10 px-3 py-2 text-left text-sm hover:bg-white/5"
                onClick={() => onChoose(plastic)}
              >
                <span className="h-2.5 w-2.5 rounded-full" style={{ background: materialColour(plastic.material) }} />
                <span className="flex-1">
                  {plastic.name} <span className="text-muted-foreground">{plastic.material}</span>
                </span>
                <span className="font-mono text-xs">▲ {plastic.nozzle}°</span>
                <span className="font-mono text-xs">■ {plastic.bed}°</span>
                {hasChamber && plastic.chamber !== undefined && <span className="font-mono text-xs">○ {plastic.chamber}°</span>}
              </button>
            ))}
        </DialogBody>
      </DialogContent>
    </Dialog>
  );
}
