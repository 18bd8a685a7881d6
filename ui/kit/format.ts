// Text forms of durations, remaining times, sizes, filament lengths and times.
// Units are Russian in both languages.

const pad = (n: number) => String(n).padStart(2, '0');
const DASH = '—';

export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '00:00';
  const total = Math.floor(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${pad(h)}:${pad(m)}:${pad(s)}` : `${pad(m)}:${pad(s)}`;
}

export function formatEta(end: Date | null | undefined): string {
  if (!end) return DASH;
  const left = Math.max(0, end.getTime() - Date.now()) / 1000;
  if (left < 60) return '<1м';
  const h = Math.floor(left / 3600);
  const m = Math.floor((left % 3600) / 60);
  return h > 0 ? `~${h}ч ${m}м` : `~${m}м`;
}

/** Fixed-point with ties rounded up, unlike toFixed's binary surprises. */
function fixed(value: number, decimals: number): string {
  const factor = 10 ** decimals;
  return (Math.round(value * factor + Number.EPSILON) / factor).toFixed(decimals);
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${fixed(bytes / 1024, 0)} KB`;
  if (bytes < 1073741824) return `${fixed(bytes / 1048576, 1)} MB`;
  return `${fixed(bytes / 1073741824, 2)} GB`;
}

export function formatFilamentLength(mm: number | null | undefined): string {
  if (typeof mm !== 'number' || !Number.isFinite(mm)) return DASH;
  return mm >= 1000 ? `${fixed(mm / 1000, 1)} м` : `${fixed(mm, 0)} мм`;
}

export function formatUnixTime(seconds: number | null | undefined): string {
  if (!seconds) return DASH;
  return new Date(seconds * 1000).toLocaleString();
}
