// Printer colours: printer i of a list is drawn in printerAccent(i).

export const PRINTER_ACCENTS = Array.from({ length: 10 }, (_, i) => `var(--color-printer-accent-${i + 1})`);

export function printerAccent(index: number): string {
  return PRINTER_ACCENTS[((index % 10) + 10) % 10]!;
}

export function tint(colour: string, percent: number): string {
  return `color-mix(in srgb, ${colour} ${percent}%, transparent)`;
}
