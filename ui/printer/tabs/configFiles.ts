// Config file rules: the list, name checks, duplicate names and the Klipper
// configuration highlighting.
import { StreamLanguage, type StringStream } from '@codemirror/language';
import { isObj } from '../../services/printers/moonraker/fields';

export interface ConfigFile {
  path: string;
  size: number;
  modified: number;
}

export function configFilesOf(list: unknown): ConfigFile[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter(isObj)
    .flatMap((item) => {
      const path = typeof item.path === 'string' ? item.path : typeof item.filename === 'string' ? item.filename : null;
      return path ? [{ path, size: typeof item.size === 'number' ? item.size : 0, modified: typeof item.modified === 'number' ? item.modified : 0 }] : [];
    })
    .sort((a, b) => a.path.localeCompare(b.path));
}

export type NameCheck = 'empty' | 'unchanged' | 'invalid' | 'exists' | 'valid';

export function isSafeName(name: string): boolean {
  if (name.includes('\\') || /[\u0000-\u001f\u007f]/.test(name)) return false;
  return name.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}

export function checkName(proposed: string, existing: readonly string[], source?: string): NameCheck {
  const name = proposed.trim();
  if (!name) return 'empty';
  if (source !== undefined && name === source) return 'unchanged';
  if (!isSafeName(name)) return 'invalid';
  const clash = existing.some((path) => path === name || path.startsWith(`${name}/`) || name.startsWith(`${path}/`));
  return clash ? 'exists' : 'valid';
}

/** Folder, base name and extension; a dot at the start of the name starts no extension. */
export function splitName(path: string): { folder: string; base: string; extension: string } {
  const slash = path.lastIndexOf('/');
  const folder = path.slice(0, slash + 1);
  const name = path.slice(slash + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? { folder, base: name.slice(0, dot), extension: name.slice(dot) } : { folder, base: name, extension: '' };
}

export function duplicateName(path: string, existing: readonly string[]): string {
  const { folder, base, extension } = splitName(path);
  for (let counter = 1; ; counter += 1) {
    const name = `${folder}${base}_copy${counter === 1 ? '' : counter}${extension}`;
    if (checkName(name, existing) === 'valid') return name;
  }
}

/** "a, b, c" and "and N more" for a confirmation of several files. */
export function namesForConfirm(paths: readonly string[], andMore: (count: number) => string): string {
  const shown = paths.slice(0, 3).join(', ');
  return paths.length > 3 ? `${shown} ${andMore(paths.length - 3)}` : shown;
}

const BOOLEANS = /^(true|false|yes|no|on|off)\b/i;
const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\b/;
const PIN = /^[!~]?P[A-Za-z]\d+\b/;

interface LineState {
  lineStart: boolean;
}

/** Klipper configuration: comments, section headings, includes, properties, numbers, booleans, pins. */
export const klipperConfig = StreamLanguage.define<LineState>({
  startState: () => ({ lineStart: true }),
  token(stream: StringStream, state: LineState) {
    if (stream.sol()) state.lineStart = true;
    if (stream.eatSpace()) return null;
    const atStart = state.lineStart;
    state.lineStart = false;
    if (stream.match('#')) {
      stream.skipToEnd();
      return 'comment';
    }
    if (atStart && stream.match(/^\[[A-Za-z0-9 _:.-]*\]/)) return 'heading';
    if (stream.match(/^\[include\b[^\]]*\]?/)) return 'keyword';
    if (atStart && stream.match(/^[A-Za-z0-9_.-]+(?=\s*[=:])/)) return 'propertyName';
    if (stream.match(/^[=:]/)) return 'operator';
    if (stream.match(PIN)) return 'atom';
    if (stream.match(BOOLEANS)) return 'bool';
    if (stream.match(NUMBER)) return 'number';
    stream.next();
    return null;
  },
});
