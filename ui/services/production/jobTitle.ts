// The title of a production job, and the file name a printer stores such a job under.

export function isLibraryGcodeName(name: string): boolean {
  return /^mes\/[a-f0-9]{64}\.gcode$/i.test(name);
}

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function queueJobTitle(job: { name?: unknown; seq?: unknown; quantity?: unknown }, t: Translate): string | null {
  const { name, seq, quantity } = job;
  if (typeof name !== 'string' || name.trim() === '') return null;
  if (!Number.isInteger(seq) || (seq as number) < 1 || !Number.isInteger(quantity) || (quantity as number) < (seq as number)) return null;
  return t('production.fleet.tile.queueJob', { order: name, seq, qty: quantity });
}
