// Parameter parsing of Klipper's extended G-code commands: the arguments are
// split like a POSIX shell line, and SAVE_VARIABLE values are Python literals.

/** A command Klipper refuses; its message is what the console shows after "!! ". */
export class GcodeError extends Error {}

/** Splits `text` as Python's shlex.split does (POSIX mode). */
export function shlexSplit(text: string): string[] {
  const out: string[] = [];
  let word: string | null = null;
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i]!;
    if (/\s/.test(char)) {
      if (word !== null) out.push(word);
      word = null;
    } else if (char === "'") {
      const end = text.indexOf("'", i + 1);
      if (end < 0) throw new GcodeError(`Malformed command '${text}'`);
      word = (word ?? '') + text.slice(i + 1, end);
      i = end;
    } else if (char === '"') {
      let value = '';
      for (i += 1; ; i += 1) {
        if (i >= text.length) throw new GcodeError(`Malformed command '${text}'`);
        const inner = text[i]!;
        if (inner === '"') break;
        if (inner === '\\' && i + 1 < text.length && '\\"$`\n'.includes(text[i + 1]!)) {
          i += 1;
          value += text[i];
        } else value += inner;
      }
      word = (word ?? '') + value;
    } else if (char === '\\' && i + 1 < text.length) {
      i += 1;
      word = (word ?? '') + text[i];
    } else word = (word ?? '') + char;
  }
  if (word !== null) out.push(word);
  return out;
}

/** The KEY=value parameters of an extended command line (keys upper-cased); `#` and `;` start a comment. */
export function extendedParams(line: string): Map<string, string> {
  const args = line.trim().replace(/[#;*].*$/, '').replace(/^\S+\s*/, '');
  const params = new Map<string, string>();
  for (const word of shlexSplit(args)) {
    const eq = word.indexOf('=');
    if (eq <= 0) throw new GcodeError(`Malformed command '${line.trim()}'`);
    params.set(word.slice(0, eq).toUpperCase(), word.slice(eq + 1));
  }
  return params;
}

/** A Python literal of the kinds a save variable holds: numbers, strings, booleans, None. */
export function pythonLiteral(text: string): unknown {
  const value = text.trim();
  if (/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(value)) return Number(value);
  const quoted = /^(['"])(.*)\1$/s.exec(value);
  if (quoted && !quoted[2]!.includes(quoted[1]!)) return quoted[2]!.replace(/\\(.)/g, '$1');
  if (value === 'True' || value === 'False') return value === 'True';
  if (value === 'None') return null;
  throw new GcodeError(`Unable to parse '${text}' as a literal`);
}
