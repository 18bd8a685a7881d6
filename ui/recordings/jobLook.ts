// Colours of job and recording states.
export const JOB_COLOUR: Record<string, string> = {
  completed: 'text-success',
  cancelled: 'text-caution',
  in_progress: 'text-info',
};
export const jobColour = (status: string) => JOB_COLOUR[status] ?? 'text-destructive';

const two = (n: number) => String(n).padStart(2, '0');
/** dd.mm.yy of Unix seconds. */
export function shortDate(seconds: number): string {
  const date = new Date(seconds * 1000);
  return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${String(date.getFullYear()).slice(-2)}`;
}
/** dd.mm.yyyy hh:mm:ss of Unix seconds, "—" when absent. */
export function longDateTime(seconds: number | null | undefined): string {
  if (!seconds) return '—';
  const date = new Date(seconds * 1000);
  return `${two(date.getDate())}.${two(date.getMonth() + 1)}.${date.getFullYear()} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}
