// Text forms of durations, remaining times, sizes, filament lengths and times,
// in the interface language: its units, decimal mark and date order. Russian is
// the fallback, as it is for the texts; the system's locale plays no part.

const pad = (n: number) => String(n).padStart(2, '0');
const DASH = '—';

const UNITS = {
  ru: { b: 'Б', kb: 'КБ', mb: 'МБ', gb: 'ГБ', mm: 'мм', m: 'м', h: 'ч', min: 'м' },
  en: { b: 'B', kb: 'KB', mb: 'MB', gb: 'GB', mm: 'mm', m: 'm', h: 'h', min: 'm' },
} as const;

/** The locale of an interface language code ("en", "en-US", "ru"); anything else is Russian. */
export function interfaceLocale(language: string): keyof typeof UNITS {
  return /^en\b/.test(language) ? 'en' : 'ru';
}

export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '00:00';
  const total = Math.floor(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${pad(h)}:${pad(m)}:${pad(s)}` : `${pad(m)}:${pad(s)}`;
}

export function formatEta(end: Date | null | undefined, language: string): string {
  if (!end) return DASH;
  const unit = UNITS[interfaceLocale(language)];
  const left = Math.max(0, end.getTime() - Date.now()) / 1000;
  if (left < 60) return `<1${unit.min}`;
  const h = Math.floor(left / 3600);
  const m = Math.floor((left % 3600) / 60);
  return h > 0 ? `~${h}${unit.h} ${m}${unit.min}` : `~${m}${unit.min}`;
}

/** Fixed-point with ties rounded up, unlike toFixed's binary surprises, with the language's decimal mark. */
export function formatNumber(value: number, decimals: number, language: string): string {
  const factor = 10 ** decimals;
  const rounded = Math.round(value * factor + Number.EPSILON) / factor;
  return new Intl.NumberFormat(interfaceLocale(language), { minimumFractionDigits: decimals, maximumFractionDigits: decimals, useGrouping: false }).format(rounded);
}

export function formatBytes(bytes: number, language: string): string {
  const unit = UNITS[interfaceLocale(language)];
  if (bytes < 1024) return `${bytes} ${unit.b}`;
  if (bytes < 1048576) return `${formatNumber(bytes / 1024, 0, language)} ${unit.kb}`;
  if (bytes < 1073741824) return `${formatNumber(bytes / 1048576, 1, language)} ${unit.mb}`;
  return `${formatNumber(bytes / 1073741824, 2, language)} ${unit.gb}`;
}

export function formatFilamentLength(mm: number | null | undefined, language: string): string {
  if (typeof mm !== 'number' || !Number.isFinite(mm)) return DASH;
  const unit = UNITS[interfaceLocale(language)];
  return mm >= 1000 ? `${formatNumber(mm / 1000, 1, language)} ${unit.m}` : `${formatNumber(mm, 0, language)} ${unit.mm}`;
}

/** Date and time in the interface language, in the web view's time zone. */
export function formatUnixTime(seconds: number | null | undefined, language: string): string {
  if (!seconds) return DASH;
  return new Date(seconds * 1000).toLocaleString(interfaceLocale(language));
}
