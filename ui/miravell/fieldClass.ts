// Look of the panel's compact text fields.
export const FIELD_CLASS = '[color-scheme:dark] rounded-md border border-white/10 bg-[#14141c] px-2 py-1 text-sm text-foreground outline-none focus:border-[#585DFF]/60 disabled:opacity-50';
