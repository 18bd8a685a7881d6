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
    icon: 'text-[#A8B0FF]',
    connector: 'text-[#A8B0FF]/50',
    fill: 'bg-[#A8B0FF]',
    edge: 'border-[#A8B0FF]/40',
    ring: 'ring-[#A8B0FF]/70',
  },
  blue: {
    card: 'tint-blue',
    icon: 'text-[#A8E5FA]',
    connector: 'text-[#A8E5FA]/50',
    fill: 'bg-[#A8E5FA]',
    edge: 'border-[#A8E5FA]/40',
    ring: 'ring-[#A8E5FA]/70',
  },
  emerald: {
    card: 'tint-emerald',
    icon: 'text-[#5EEAB2]',
    connector: 'text-[#5EEAB2]/50',
    fill: 'bg-[#5EEAB2]',
    edge: 'border-[#5EEAB2]/40',
    ring: 'ring-[#5EEAB2]/70',
  },
  amber: {
    card: 'tint-amber',
    icon: 'text-[#FDBA4F]',
    connector: 'text-[#FDBA4F]/50',
    fill: 'bg-[#FDBA4F]',
    edge: 'border-[#FDBA4F]/40',
    ring: 'ring-[#FDBA4F]/70',
  },
  rose: {
    card: 'tint-rose',
    icon: 'text-[#FF8A95]',
    connector: 'text-[#FF8A95]/50',
    fill: 'bg-[#FF8A95]',
    edge: 'border-[#FF8A95]/40',
    ring: 'ring-[#FF8A95]/70',
  },
};

export function accentAt(index: number): AccentName {
  return ACCENT_NAMES[((index % 5) + 5) % 5];
}
