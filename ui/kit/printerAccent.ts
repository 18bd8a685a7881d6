// Printer colours: printer i of a list is drawn in printerAccent(i).

export const PRINTER_ACCENTS = [
  '#60a5fa',
  '#fb923c',
  '#4ade80',
  '#a78bfa',
  '#f472b6',
  '#fbbf24',
  '#22d3ee',
  '#fb7185',
  '#34d399',
  '#c084fc',
] as const;

export function printerAccent(index: number): string {
  return PRINTER_ACCENTS[((index % 10) + 10) % 10];
}

export function tint(colour: string, percent: number): string {
  return `color-mix(in srgb, ${colour} ${percent}%, transparent)`;
}
