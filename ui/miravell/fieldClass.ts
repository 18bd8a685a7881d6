// Look of the panel's compact text fields.
export const FIELD_CLASS =
  '[color-scheme:dark] rounded-md border border-white/10 bg-field-surface px-2 py-1 text-sm text-foreground outline-none focus:border-interactive/60 disabled:opacity-50';
