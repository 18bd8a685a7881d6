// Macro names for people: friendly names, categories, descriptions from the
// configuration and typed parameters.
import type { TFunction } from 'i18next';
import { isObj } from '../../services/printers/moonraker/fields';

export function displayName(name: string, t: TFunction): string {
  if (/^[GM]\d+$/i.test(name)) return name;
  const numbered = (pattern: RegExp, key: string) => {
    const match = pattern.exec(name);
    return match ? t(key, { n: match[1] || '1' }) : null;
  };
  const known =
    numbered(/^choose_spool_(\d+)$/i, 'macros.chooseSpool') ??
    numbered(/^eject_spool_(\d+)$/i, 'macros.ejectSpool') ??
    numbered(/^filament_ended_spool_(\d+)$/i, 'macros.filamentEnded') ??
    numbered(/^park_extruder(\d*)$/i, 'macros.parkExtruder');
  if (known) return known;
  if (/^activate_copy_mode$/i.test(name)) return t('macros.activateCopyMode');
  if (/^activate_mirror_mode$/i.test(name)) return t('macros.activateMirrorMode');
  const words = name
    .split(/[_\-\s]+/)
    .filter(Boolean)
    .flatMap((word) => {
      const match = /^(.*?)(\d+)$/.exec(word);
      return match && match[1] ? [match[1], match[2]!] : [word];
    })
    .map((word) => (/^[A-Z0-9]+$/.test(word) ? word.toLowerCase() : word));
  if (!words.length) return name;
  words[0] = words[0]!.charAt(0).toUpperCase() + words[0]!.slice(1);
  return words.join(' ');
}

/** The part before the first underscore, upper-cased, when the underscore is inside the name. */
export function categoryOf(name: string): string | null {
  const index = name.indexOf('_');
  return index > 0 && index < name.length - 1 ? name.slice(0, index).toUpperCase() : null;
}

export interface MacroGroups {
  favourites: string[];
  categories: { name: string; macros: string[] }[];
  other: string[];
}

export function groupMacros(names: readonly string[], favourites: ReadonlySet<string>): MacroGroups {
  const fav = names.filter((name) => favourites.has(name));
  const rest = names.filter((name) => !favourites.has(name));
  const byCategory = new Map<string, string[]>();
  for (const name of rest) {
    const category = categoryOf(name);
    if (category) byCategory.set(category, [...(byCategory.get(category) ?? []), name]);
  }
  const categories = [...byCategory.entries()].filter(([, macros]) => macros.length > 1).sort(([a], [b]) => a.localeCompare(b));
  const grouped = new Set(categories.flatMap(([, macros]) => macros));
  return { favourites: fav, categories: categories.map(([name, macros]) => ({ name, macros })), other: rest.filter((name) => !grouped.has(name)) };
}

/** Lower-cased macro name → description, from `configfile.settings`. */
export function macroDescriptions(settings: unknown): Record<string, string> {
  const descriptions: Record<string, string> = {};
  if (!isObj(settings)) return descriptions;
  for (const [section, value] of Object.entries(settings)) {
    if (!section.startsWith('gcode_macro ') || !isObj(value) || typeof value.description !== 'string') continue;
    const text = value.description.trim();
    if (text && text.toLowerCase() !== 'g-code macro') descriptions[section.slice('gcode_macro '.length).toLowerCase()] = text;
  }
  return descriptions;
}

/** "KEY=VALUE ..." tokens; numeric values as numbers. */
export function parseMacroParams(text: string): Record<string, string | number> {
  const params: Record<string, string | number> = {};
  for (const token of text.trim().split(/\s+/)) {
    const eq = token.indexOf('=');
    if (eq < 1) continue;
    const raw = token.slice(eq + 1);
    const number = Number(raw);
    params[token.slice(0, eq)] = raw !== '' && Number.isFinite(number) ? number : raw;
  }
  return params;
}
