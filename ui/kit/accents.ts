// The five accent colour sets of cards, buttons and icons.

export const ACCENT_NAMES = ['purple', 'blue', 'emerald', 'amber', 'rose'] as const;
export type AccentName = (typeof ACCENT_NAMES)[number];

export interface Accent {
  card: `tint-${AccentName}`;
  icon: string;
  connector: string;
  fill: string;
  edge: string;
  ring: string;
}

// Written out whole so the stylesheet generator sees every class.
export const ACCENTS: Record<AccentName, Accent> = {
  purple: {
    card: 'tint-purple',
    icon: 'text-accent-purple',
    connector: 'text-accent-purple/50',
    fill: 'bg-accent-purple',
    edge: 'border-accent-purple/40',
    ring: 'ring-accent-purple/70',
  },
  blue: {
    card: 'tint-blue',
    icon: 'text-accent-blue',
    connector: 'text-accent-blue/50',
    fill: 'bg-accent-blue',
    edge: 'border-accent-blue/40',
    ring: 'ring-accent-blue/70',
  },
  emerald: {
    card: 'tint-emerald',
    icon: 'text-accent-emerald',
    connector: 'text-accent-emerald/50',
    fill: 'bg-accent-emerald',
    edge: 'border-accent-emerald/40',
    ring: 'ring-accent-emerald/70',
  },
  amber: {
    card: 'tint-amber',
    icon: 'text-accent-amber',
    connector: 'text-accent-amber/50',
    fill: 'bg-accent-amber',
    edge: 'border-accent-amber/40',
    ring: 'ring-accent-amber/70',
  },
  rose: {
    card: 'tint-rose',
    icon: 'text-accent-rose',
    connector: 'text-accent-rose/50',
    fill: 'bg-accent-rose',
    edge: 'border-accent-rose/40',
    ring: 'ring-accent-rose/70',
  },
};

export function accentAt(index: number): AccentName {
  return ACCENT_NAMES[((index % 5) + 5) % 5];
}
