// The access-code form: an eight-character code (and a name for a new
// printer), saved through `save`; rejections show their text and, where the
// printer's settings are the cause, a way into the guide.
import { useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, Button, Input, Spinner } from '../kit';
import { isAccessCode, nameToSave, rejectionGuideStep, rejectionKey } from './accessCode';

export interface AccessCodeFormProps {
  initialName?: string;
  existingName?: string;
  save: (code: string, name: string | undefined) => Promise<unknown>;
  onSuccess: () => void;
  /** Opens the guide at a step (0-based). */
  onGuide: (step: number) => void;
  onBack: () => void;
}

export default function AccessCodeForm({ initialName, existingName, save, onSuccess, onGuide, onBack }: AccessCodeFormProps) {
  const { t } = useTranslation();
  const [name, setName] = useState('');
  const [code, setCode] = useState('');
  const [saving, setSaving] = useState(false);
  const [rejection, setRejection] = useState<unknown>(null);
  const valid = isAccessCode(code);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!valid || saving) return;
    setSaving(true);
    setRejection(null);
    try {
      await save(code, nameToSave(name, initialName));
      setCode('');
      onSuccess();
    } catch (error) {
      setRejection(error);
    } finally {
      setSaving(false);
    }
  };

  const guideStep = rejection === null ? null : rejectionGuideStep(rejection);
  return (
    <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
      {initialName !== undefined && existingName === undefined && (
        <Input label={t('bambu.setup.name')} value={name} placeholder={initialName} onChange={(event) => setName(event.target.value)} disabled={saving} />
      )}
      <Input
        label={t('bambu.setup.code')}
        type="password"
        value={code}
        maxLength={8}
        autoComplete="off"
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        readOnly={saving}
        showPasswordLabel={t('bambu.setup.showCode')}
        hidePasswordLabel={t('bambu.setup.hideCode')}
        onChange={(event) => {
          setCode(event.target.value);
          setRejection(null);
        }}
      />
      <Button type="button" variant="link" size="xs" className="self-start" onClick={() => onGuide(3)}>
        {t('bambu.setup.where')}
      </Button>
      {rejection !== null && (
        <Alert variant="destructive">
          <p>{t(rejectionKey(rejection))}</p>
          {guideStep !== null && (
            <Button type="button" variant="outline" size="xs" className="mt-2" onClick={() => onGuide(guideStep)}>
              {t('bambu.guide.open')}
            </Button>
          )}
        </Alert>
      )}
      <div className="flex gap-2">
        <Button type="button" variant="ghost" size="sm" onClick={onBack}>
          {t('addPrinter.back')}
        </Button>
        <Button type="submit" size="sm" disabled={!valid || saving}>
          {saving && <Spinner size="sm" className="mr-2" />}
          {saving ? t('bambu.setup.connecting') : initialName !== undefined ? t('bambu.setup.connect') : t('common.save')}
        </Button>
      </div>
    </form>
  );
}
