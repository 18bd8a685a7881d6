// The registration flow's steps as the backend answers them, and the pure
// rules of the registration form: stage keys, field values, data, errors.
import { asList, asObject, asText } from '../kit/wire';
import { TERMS_ACCEPTED_FIELD, TERMS_VERSION } from '../services/session/legal';

export interface PromptField {
  fieldKey: string;
  type: string;
  label: string;
  placeholder: string | null;
  initialValue: string | null;
  subText: string | null;
  choices: string[];
}

export type EnrollmentStep =
  { step: 'fields'; title: string; fields: PromptField[]; errors: Record<string, string[]> } | { step: 'emailPending'; title: string } | { step: 'done' };

export type FieldsStep = Extract<EnrollmentStep, { step: 'fields' }>;

function readField(value: unknown): PromptField | null {
  const record = asObject(value);
  const fieldKey = asText(record?.fieldKey);
  if (!record || !fieldKey) return null;
  return {
    fieldKey,
    type: asText(record.type) ?? 'text',
    label: typeof record.label === 'string' ? record.label : '',
    placeholder: asText(record.placeholder),
    initialValue: typeof record.initialValue === 'string' ? record.initialValue : null,
    subText: asText(record.subText),
    choices: asList(record.choices, asText),
  };
}

/** An answer of `enrollment_start`/`enrollment_submit` in its checked form; anything else fails. */
export function readEnrollmentStep(value: unknown): EnrollmentStep {
  const record = asObject(value);
  const title = typeof record?.title === 'string' ? record.title : '';
  switch (record?.step) {
    case 'fields': {
      const errors: Record<string, string[]> = {};
      for (const [key, list] of Object.entries(asObject(record.errors) ?? {})) errors[key] = asList(list, asText);
      return { step: 'fields', title, fields: asList(record.fields, readField), errors };
    }
    case 'emailPending':
      return { step: 'emailPending', title };
    case 'done':
      return { step: 'done' };
    default:
      throw new Error('Unexpected registration step');
  }
}

export function stageKeyOf(step: EnrollmentStep | null): string {
  if (!step) return 'none';
  if (step.step !== 'fields') return step.step;
  return [step.title, ...step.fields.map((field) => field.fieldKey)].join('|');
}

export const shownFields = (step: FieldsStep) => step.fields.filter((field) => field.fieldKey !== TERMS_ACCEPTED_FIELD);

export function fieldValue(field: PromptField, values: Record<string, string>): string {
  return values[field.fieldKey] ?? field.initialValue ?? '';
}

export const fieldErrorText = (step: FieldsStep, key: string) => (step.errors[key] ?? []).join(' ');

/** Errors under keys of no shown field, for the notice; empty when none. */
export function otherErrorsText(step: FieldsStep): string {
  const shown = new Set(shownFields(step).map((field) => field.fieldKey));
  return Object.entries(step.errors)
    .filter(([key]) => !shown.has(key))
    .flatMap(([, messages]) => messages)
    .join(' ');
}

export function submissionData(step: FieldsStep, values: Record<string, string>) {
  const data: Record<string, string> = {};
  for (const field of shownFields(step)) data[field.fieldKey] = fieldValue(field, values);
  if (step.fields.some((field) => field.fieldKey === TERMS_ACCEPTED_FIELD)) data[TERMS_ACCEPTED_FIELD] = TERMS_VERSION;
  return data;
}
