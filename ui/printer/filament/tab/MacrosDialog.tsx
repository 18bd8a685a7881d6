// The printer's macros as buttons; "GET SV" with its tool comes first when the
// printer has GET_SV. Macros whose names start with "_" are internal.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogBody, DialogContent, DialogHeader, DialogTitle } from '../../../kit';
import { useToast } from '../../page/ToastProvider';
import { useReelmarkApi } from './bridge';

const GET_SV = 'GET_SV';

export const macroLabel = (name: string): string => name.replace(/_/g, ' ');

export function MacrosDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const toast = useToast();
  const bridge = useReelmarkApi();
  const [macros, setMacros] = useState<string[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [tool, setTool] = useState<'T0' | 'T1'>('T0');

  useEffect(() => {
    let current = true;
    bridge
      .invoke('list-macros')
      .then((answer) => {
        if (current) setMacros(Array.isArray(answer.macros) ? answer.macros.filter((name): name is string => typeof name === 'string') : []);
      })
      .catch(() => current && setFailed(true));
    return () => {
      current = false;
    };
  }, [bridge]);

  const run = async (script: string, label: string) => {
    try {
      const result = await bridge.invoke('send-gcode', script);
      if (result.success) toast.success(t('pp.macroSent', { name: label }));
      else toast.error(t('pp.macroExecuteError'));
    } catch {
      toast.error(t('pp.connectionError'));
    }
  };

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="lg" data-testid="macros-dialog">
        <DialogHeader>
          <DialogTitle>{t('pp.printerMacros')}</DialogTitle>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-3">
          {failed && <p className="text-sm text-error">{t('pp.macrosLoadError')}</p>}
          {macros && !macros.length && !failed && <p className="text-sm text-muted-foreground">{t('pp.macrosNotFound')}</p>}
          {macros?.includes(GET_SV) && (
            <div className="flex items-center gap-2">
              <Button size="xs" variant="tint-purple" onClick={() => void run(`${GET_SV} ${tool}`, 'GET SV')} data-testid="macro-get-sv">
                GET SV
              </Button>
              {(['T0', 'T1'] as const).map((choice) => (
                <Button key={choice} size="xs" variant={tool === choice ? 'default' : 'outline'} onClick={() => setTool(choice)}>
                  {choice}
                </Button>
              ))}
            </div>
          )}
          <div className="flex flex-wrap gap-2" data-testid="macro-list">
            {macros?.map((name) => (
              <Button key={name} size="xs" variant="outline" onClick={() => void run(name, macroLabel(name))}>
                {macroLabel(name)}
              </Button>
            ))}
          </div>
        </DialogBody>
      </DialogContent>
    </Dialog>
  );
}
