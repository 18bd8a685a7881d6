import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../kit/Button';
import { Checkbox } from '../kit/Checkbox';
import { Input } from '../kit/Input';
import { Spinner } from '../kit/Spinner';
import { cn } from '../kit/cn';
import { fieldErrorText, fieldValue, otherErrorsText, shownFields, stageKeyOf, submissionData, type EnrollmentStep, type FieldsStep, type PromptField } from './enrollment';
import { NoticeBox } from './NoticeBox';
import type { LoginNotice } from './loginNotice';
import { ProviderButtons } from './ProviderButtons';
import { useEnrollment } from './useEnrollment';
import type { SocialLogin } from './useSocialLogin';
import { LinkButton, ViewHeading } from './viewParts';

function enrollNotice(errorKey: string | null, step: EnrollmentStep | null): LoginNotice | null {
  if (errorKey) return { severity: 'error', message: { kind: 'key', key: errorKey } };
  if (step?.step !== 'fields') return null;
  const text = otherErrorsText(step);
  return text ? { severity: 'error', message: { kind: 'text', text } } : null;
}

function choiceCaption(choice: string, t: (key: string) => string) {
  return choice === 'personal' || choice === 'business' ? t(`login.enroll.accountType.${choice}`) : choice;
}

function FieldControl(props: { field: PromptField; value: string; error: string; busy: boolean; onChange: (value: string) => void }) {
  const { t } = useTranslation();
  const { field, value, error, busy, onChange } = props;
  const id = `enroll-${field.fieldKey}`;
  if (field.type === 'static' || field.type === 'separator') return <p className="text-[12px] text-white/50">{field.label}</p>;
  if (field.type === 'checkbox')
    return (
      <div className="flex flex-col gap-1">
        <div className="flex items-center gap-3 text-[13px] text-white/80">
          <Checkbox id={id} checked={value === 'true'} disabled={busy} onCheckedChange={(next) => onChange(next === true ? 'true' : 'false')} />
          <label htmlFor={id}>{field.label}</label>
        </div>
        {error ? <p className="text-[12px] text-invalid">{error}</p> : field.subText && <p className="text-[12px] text-white/50">{field.subText}</p>}
      </div>
    );
  if ((field.type === 'radio-button-group' || field.type === 'dropdown') && field.choices.length > 0)
    return (
      <div className="flex flex-col gap-1.5">
        <span className="font-mono text-[13px] uppercase text-accent">{field.label}</span>
        {field.subText && <p className="text-[12px] text-white/50">{field.subText}</p>}
        <div role="radiogroup" aria-label={field.label} className="flex gap-2">
          {field.choices.map((choice) => (
            <button
              key={choice}
              type="button"
              role="radio"
              aria-checked={value === choice}
              disabled={busy}
              onClick={() => onChange(choice)}
              className={cn(
                'h-10 flex-1 rounded-[12px] border text-[13px] font-semibold transition-colors',
                value === choice ? 'border-primary bg-primary/20 text-white' : 'border-white/12 bg-white/[0.03] text-white/70',
              )}
            >
              {choiceCaption(choice, t)}
            </button>
          ))}
        </div>
        {error && <p className="text-[12px] text-invalid">{error}</p>}
      </div>
    );
  return (
    <Input
      id={id}
      name={field.fieldKey}
      label={field.label}
      type={field.type === 'password' ? 'password' : field.type === 'email' ? 'email' : 'text'}
      value={value}
      error={error || undefined}
      helperText={field.subText ?? undefined}
      placeholder={field.placeholder ?? undefined}
      disabled={busy}
      fullWidth
      showPasswordLabel={t('login.showPassword')}
      hidePasswordLabel={t('login.hidePassword')}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

function FieldsForm({ step, busy, onSubmit }: { step: FieldsStep; busy: boolean; onSubmit: (data: Record<string, string>) => void }) {
  const { t } = useTranslation();
  const stage = stageKeyOf(step);
  const [entered, setEntered] = useState<{ stage: string; values: Record<string, string> }>({ stage, values: {} });
  const values = entered.stage === stage ? entered.values : {};
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!busy) onSubmit(submissionData(step, values));
  };
  return (
    <form className="flex flex-col gap-4" onSubmit={submit} noValidate>
      {shownFields(step).map((field) => (
        <FieldControl
          key={field.fieldKey}
          field={field}
          value={fieldValue(field, values)}
          error={fieldErrorText(step, field.fieldKey)}
          busy={busy}
          onChange={(value) => setEntered({ stage, values: { ...values, [field.fieldKey]: value } })}
        />
      ))}
      <Button type="submit" variant="liquid" disabled={busy}>
        {busy ? (
          <span className="flex items-center gap-2">
            <Spinner size="sm" label="" />
            {t('login.enroll.submitting')}
          </span>
        ) : (
          t('login.enroll.submit')
        )}
      </Button>
    </form>
  );
}

export function EnrollView({ social, onBack }: { social: SocialLogin; onBack: () => void }) {
  const { t } = useTranslation();
  const { step, busy, errorKey, start, submit, cancel } = useEnrollment();
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void start();
  }, [start]);

  const back = () => {
    cancel();
    onBack();
  };
  const title = step?.step === 'fields' && step.title ? step.title : t('login.enroll.description');
  return (
    <>
      <ViewHeading title={t('login.enroll.heading')} text={title} />
      <NoticeBox notice={enrollNotice(errorKey, step)} />
      {!step && errorKey && (
        <div className="flex flex-col items-center gap-2 text-center text-[13px] text-white/70">
          <p>{t('login.enroll.unavailable')}</p>
          <LinkButton onClick={() => void start()} disabled={busy}>
            {t('common.retry')}
          </LinkButton>
        </div>
      )}
      {step?.step === 'emailPending' && (
        <div className="flex flex-col gap-2 rounded-[16px] border border-white/10 bg-white/[0.03] p-5" data-enroll="email">
          <h2 className="font-heading text-[16px] text-white">{t('login.enroll.emailTitle')}</h2>
          <p className="text-[13px] leading-relaxed text-white/70">{t('login.enroll.emailBody')}</p>
        </div>
      )}
      {step?.step === 'fields' && <FieldsForm step={step} busy={busy} onSubmit={(data) => void submit(data)} />}
      {social.sources.length > 0 && step?.step !== 'emailPending' && <ProviderButtons social={social} />}
      <LinkButton onClick={back}>{t('login.enroll.back')}</LinkButton>
    </>
  );
}
