// The report form remembered in local storage: the manufacturer and language
// for all reports, the part's fields per job. Reading tolerates anything.
import type { ReportForm, ReportLang } from './model';

export const GLOBAL_KEY = 'kelvora.printReport.global';
export const jobKey = (jobId: string) => `kelvora.printReport.job.${jobId}`;

const FIELD = 120;
const NOTE = 2000;
const JOB_FIELDS = ['customer', 'orderNumber', 'partNumber', 'partName', 'quantity'] as const;

function readObject(storage: Storage, key: string): Record<string, unknown> {
  try {
    const raw = storage.getItem(key);
    const value: unknown = raw === null ? null : JSON.parse(raw);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const textOf = (value: unknown, limit: number) => (typeof value === 'string' ? value.slice(0, limit) : '');

export const languageOf = (uiLanguage: string): ReportLang => (uiLanguage.toLowerCase().startsWith('ru') ? 'ru' : 'en');

export function readReportSettings(storage: Storage, jobId: string, uiLanguage: string): ReportForm {
  const global = readObject(storage, GLOBAL_KEY);
  const job = readObject(storage, jobKey(jobId));
  const lang = global.lang === 'ru' || global.lang === 'en' ? global.lang : languageOf(uiLanguage);
  const form: ReportForm = {
    executor: textOf(global.executor, FIELD),
    lang,
    customer: '',
    orderNumber: '',
    partNumber: '',
    partName: '',
    quantity: '',
    note: textOf(job.note, NOTE),
  };
  for (const key of JOB_FIELDS) form[key] = textOf(job[key], FIELD);
  return form;
}

export function writeReportSettings(storage: Storage, jobId: string, form: ReportForm): void {
  try {
    storage.setItem(GLOBAL_KEY, JSON.stringify({ executor: form.executor, lang: form.lang }));
    const job: Record<string, string> = { note: form.note };
    for (const key of JOB_FIELDS) job[key] = form[key];
    storage.setItem(jobKey(jobId), JSON.stringify(job));
  } catch {
    // Storage full or blocked: the form still works for this session.
  }
}
