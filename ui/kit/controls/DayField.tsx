// A calendar date field over a "YYYY-MM-DD" text (empty for none), so a form
// keeps its plain day text while the field shows the interface's own locale
// instead of the system's, as a native date input would.
import { CalendarInput, type CalendarInputProps } from './CalendarInput';

const pad = (n: number) => String(n).padStart(2, '0');

/** The local calendar day of a date as "YYYY-MM-DD". */
export function dayText(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** The local midnight of a "YYYY-MM-DD" day; null for any other text or a day the calendar lacks. */
export function dayOf(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return dayText(date) === text ? date : null;
}

export interface DayFieldProps extends Omit<CalendarInputProps, 'value' | 'onChange'> {
  value: string;
  onChange: (text: string) => void;
}

export function DayField({ value, onChange, ...props }: DayFieldProps) {
  return <CalendarInput {...props} value={dayOf(value)} onChange={(date) => onChange(date ? dayText(date) : '')} />;
}
