// Month grid, holidays and day names of the date field.

const HOLIDAYS: Record<number, string[]> = {
  2025: ['01-01', '01-02', '01-07', '03-08', '04-29', '05-01', '05-09', '07-03', '11-07', '12-25'],
  2026: ['01-01', '01-02', '01-07', '03-08', '04-21', '05-01', '05-09', '07-03', '11-07', '12-25'],
  2027: ['01-01', '01-02', '01-07', '03-08', '04-13', '05-01', '05-09', '07-03', '11-07', '12-25'],
};

const pad = (n: number) => String(n).padStart(2, '0');

export function isHoliday(day: Date): boolean {
  return HOLIDAYS[day.getFullYear()]?.includes(`${pad(day.getMonth() + 1)}-${pad(day.getDate())}`) ?? false;
}

export function startOfDay(day: Date): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate());
}

export function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** Monday-first cells of a month: 35 when the month fits, else 42, running into the neighbours. */
export function monthCells(year: number, month: number): Date[] {
  const offset = (new Date(year, month, 1).getDay() + 6) % 7;
  const days = new Date(year, month + 1, 0).getDate();
  const count = offset + days <= 35 ? 35 : 42;
  return Array.from({ length: count }, (_, i) => new Date(year, month, i - offset + 1));
}

export function gridHeight(cells: number): number {
  const rows = cells / 7;
  return Math.max(140, rows * 40 + (rows - 1) * 4);
}

const RU_WEEKDAYS = ['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Вс'];
const capitalise = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function weekdayLabels(locale: string): string[] {
  if (locale === 'ru-RU') return RU_WEEKDAYS;
  try {
    const format = new Intl.DateTimeFormat(locale, { weekday: 'short' });
    return Array.from({ length: 7 }, (_, i) => capitalise(format.format(new Date(2024, 0, 1 + i))));
  } catch {
    return RU_WEEKDAYS;
  }
}

export function monthTitle(year: number, month: number, locale: string): string {
  try {
    return capitalise(new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric' }).format(new Date(year, month, 1)));
  } catch {
    return `${pad(month + 1)}.${year}`;
  }
}

const DAY_MS = 86_400_000;

/** Whole days from today to the day, both at midnight. */
export function daysFromToday(day: Date, today: Date): number {
  return Math.round((startOfDay(day).getTime() - startOfDay(today).getTime()) / DAY_MS);
}

export function relativeDayLabel(day: Date, today: Date, locale: string): string | null {
  const d = daysFromToday(day, today);
  if (locale.startsWith('ru')) {
    const named: Record<number, string> = { [-1]: 'Вчера', 0: 'Сегодня', 1: 'Завтра', 2: 'Послезавтра' };
    if (named[d]) return named[d];
    const lastOfMonth = sameDay(day, new Date(today.getFullYear(), today.getMonth() + 1, 0));
    const sunday = new Date(today.getFullYear(), today.getMonth(), today.getDate() + ((7 - today.getDay()) % 7));
    const weekEnd = sameDay(day, sunday);
    if (lastOfMonth && weekEnd) return 'Конец недели, конец месяца';
    if (lastOfMonth) return 'Конец месяца';
    if (weekEnd && d > 0 && d <= 7) return 'Конец недели';
    return null;
  }
  if (d < -1 || d > 2) return null;
  try {
    return capitalise(new Intl.RelativeTimeFormat(locale, { numeric: 'auto' }).format(d, 'day'));
  } catch {
    return null;
  }
}

export function isDayDisabled(day: Date, limits: { minDate?: Date | null; maxDate?: Date | null; disabledDates?: (day: Date) => boolean }): boolean {
  const at = startOfDay(day).getTime();
  if (limits.minDate && at < startOfDay(limits.minDate).getTime()) return true;
  if (limits.maxDate && at > startOfDay(limits.maxDate).getTime()) return true;
  return limits.disabledDates?.(day) ?? false;
}
