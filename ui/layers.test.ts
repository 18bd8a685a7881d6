// The interface's layers, held against every import of ui/ (static, type,
// dynamic, vi.mock and worker URLs, in tests too):
//   ground    kit/, framework/, styles/: knows nothing of printers, the hub or routes;
//   services  services/<area>/: talks to peers and holds shared state;
//   features  the pages and their parts, each importing only features below it in FEATURES;
//   app       app/: the root, the routes and pages, the frame and the registries that join features.
// A module imports only from its own layer or the ones below, and no files import each other in a circle.
// Commands are sent to the backend by name from services/ alone: other code calls their typed functions.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, posix, relative } from 'node:path';
import { describe, expect, it } from 'vitest';

/** The features from the top down: each may import the ones after it. */
const FEATURES = ['workshop', 'production', 'fleet', 'printer', 'recordings', 'miravell', 'report', 'gcode', 'vpn', 'bambu', 'account'];
const GROUND = ['kit', 'framework', 'styles'];

const ROOT = dirname(new URL(import.meta.url).pathname);

interface Place {
  rank: number;
  name: string;
}

/** The layer of a file (a path under ui/); null for the page document and the tool set-up at the top. */
function placeOf(path: string): Place | null {
  const [top, area] = path.split('/');
  if (path.split('/').length === 1) return null;
  if (GROUND.includes(top!)) return { rank: 0, name: 'ground' };
  if (top === 'services') return { rank: 1, name: `services/${area}` };
  if (FEATURES.includes(top!)) return { rank: 2, name: top! };
  if (top === 'app') return { rank: 3, name: 'app' };
  return { rank: -1, name: top! };
}

const blank = (text: string) => text.replace(/[^\n]/g, ' ');

/** The source with comments, template texts and regular expressions blanked out, offsets kept. */
function codeOf(source: string): string {
  let out = '';
  let last = '';
  let i = 0;
  while (i < source.length) {
    const c = source[i]!;
    const next = source[i + 1];
    if (c === '/' && (next === '/' || next === '*')) {
      const end = next === '/' ? source.indexOf('\n', i) : source.indexOf('*/', i + 2) + 2;
      const stop = end <= 1 || end < i ? source.length : end;
      out += blank(source.slice(i, stop));
      i = stop;
    } else if (c === "'" || c === '"') {
      let j = i + 1;
      while (j < source.length && source[j] !== c && source[j] !== '\n') j += source[j] === '\\' ? 2 : 1;
      out += source.slice(i, j + 1);
      last = c;
      i = j + 1;
    } else if (c === '`') {
      let j = i + 1;
      let depth = 0;
      while (j < source.length && !(depth === 0 && source[j] === '`')) {
        if (source[j] === '\\') j += 1;
        else if (source[j] === '$' && source[j + 1] === '{') depth += 1;
        else if (depth > 0 && source[j] === '}') depth -= 1;
        j += 1;
      }
      out += `\`${blank(source.slice(i + 1, j))}\``;
      last = c;
      i = j + 1;
    } else if (c === '/' && (last === '' || /[(,=:[!&|?{};+\-*%<>~^]/.test(last) || /\breturn\s*$/.test(out.slice(-12)))) {
      // A regular expression, when a closing slash follows on the line; else a division.
      let j = i + 1;
      let inClass = false;
      while (j < source.length && source[j] !== '\n' && (inClass || source[j] !== '/')) {
        if (source[j] === '\\') j += 1;
        else if (source[j] === '[') inClass = true;
        else if (source[j] === ']') inClass = false;
        j += 1;
      }
      if (source[j] !== '/') {
        out += c;
        last = c;
        i += 1;
        continue;
      }
      out += `/${' '.repeat(j - i - 1)}/`;
      last = '/';
      i = j + 1;
    } else {
      out += c;
      if (!/\s/.test(c)) last = c;
      i += 1;
    }
  }
  return out;
}

const IMPORTS = [
  /(?:^|[\n;])\s*(?:import|export)\b[^;'"`]*?\bfrom\s*(['"])([^'"\n]+)\1/g,
  /(?:^|[\n;])\s*import\s*(['"])([^'"\n]+)\1/g,
  /\bimport\(\s*(['"])([^'"\n]+)\1\s*\)/g,
  /\bvi\.(?:mock|doMock|unmock|doUnmock|importActual|importMock)\(\s*(['"])([^'"\n]+)\1/g,
  /\bnew\s+URL\(\s*(['"])([^'"\n]+)\1\s*,\s*import\.meta\.url/g,
];

/** Every module a source names, with the line it names it on. */
function importsOf(source: string): { spec: string; line: number }[] {
  const code = codeOf(source);
  const found: { spec: string; line: number; at: number }[] = [];
  for (const pattern of IMPORTS) {
    for (const match of code.matchAll(pattern)) {
      const at = match.index + match[0].lastIndexOf(match[2]!);
      found.push({ spec: match[2]!, at, line: code.slice(0, at).split('\n').length });
    }
  }
  return found.sort((a, b) => a.at - b.at).map(({ spec, line }) => ({ spec, line }));
}

/** The framework's command senders a source imports by name, with the specifier they come from. */
function commandSendersOf(source: string): { names: string[]; spec: string; line: number }[] {
  const code = codeOf(source);
  return [...code.matchAll(/\bimport\s*\{([^}]*)\}\s*from\s*(['"])([^'"\n]+)\2/g)].flatMap((match) => {
    const names = match[1]!
      .split(',')
      .map((name) => name.trim().split(/\s+as\s+/)[0]!)
      .filter((name) => name === 'invoke' || name === 'Channel');
    return names.length ? [{ names, spec: match[3]!, line: code.slice(0, match.index).split('\n').length }] : [];
  });
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    if (name === 'node_modules' || name === 'dist') return [];
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) ? [relative(ROOT, path)] : [];
  });
}

const isFile = (path: string) => {
  try {
    return statSync(join(ROOT, path)).isFile();
  } catch {
    return false;
  }
};

/** The file a relative specifier names (a path under ui/, or one above it), or null. */
function resolveImport(from: string, spec: string): string | null {
  const base = posix.normalize(posix.join(posix.dirname(from), spec.replace(/\?.*$/, '')));
  return ['', '.ts', '.tsx', '/index.ts', '/index.tsx'].map((suffix) => base + suffix).find(isFile) ?? null;
}

interface Edge {
  from: string;
  to: string;
  spec: string;
  line: number;
}

function readGraph(): { edges: Edge[]; unresolved: string[] } {
  const edges: Edge[] = [];
  const unresolved: string[] = [];
  // This file's own sample source is text, not imports.
  for (const file of sourceFiles(ROOT).filter((path) => path !== 'layers.test.ts')) {
    for (const { spec, line } of importsOf(readFileSync(join(ROOT, file), 'utf8'))) {
      if (!spec.startsWith('.')) continue;
      const to = resolveImport(file, spec);
      if (to === null) unresolved.push(`${file}:${line} imports '${spec}', which names no file`);
      else if (!to.startsWith('..')) edges.push({ from: file, to, spec, line });
    }
  }
  return { edges, unresolved };
}

/** What is wrong with one import, or null. */
function breach(edge: Edge): string | null {
  const from = placeOf(edge.from);
  const to = placeOf(edge.to);
  if (!from || !to) return null;
  for (const place of [from, to]) if (place.rank < 0) return `${place.name}/ belongs to no layer`;
  if (to.rank > from.rank) return `${from.name} imports up a layer, from ${to.name}`;
  if (from.rank === 2 && to.rank === 2 && FEATURES.indexOf(to.name) < FEATURES.indexOf(from.name)) {
    return `the feature ${from.name} imports ${to.name}, which stands above it`;
  }
  return null;
}

/** The files that import each other in a circle, each circle as a list (Tarjan's strongly connected parts). */
function circles(edges: readonly Edge[]): string[][] {
  const next = new Map<string, string[]>();
  for (const { from, to } of edges) next.set(from, [...(next.get(from) ?? []), to]);
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    onStack.add(file);
    for (const to of next.get(file) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(file, Math.min(low.get(file)!, low.get(to)!));
      } else if (onStack.has(to)) low.set(file, Math.min(low.get(file)!, index.get(to)!));
    }
    if (low.get(file) !== index.get(file)) return;
    const circle: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      circle.push(member);
    } while (member !== file);
    if (circle.length > 1 || next.get(file)?.includes(file)) found.push(circle.sort());
  };
  for (const file of next.keys()) if (!index.has(file)) visit(file);
  return found;
}

describe('the import scan', () => {
  it('finds imports of every kind and none in comments, texts or patterns', () => {
    const source = [
      "import { a } from './a';",
      'import type {',
      '  B,',
      "} from '../b';",
      "export { c } from './c';",
      "import './side.css';",
      "// import { gone } from './comment';",
      "/* import('./block') */",
      "const text = `import('./template')`;",
      "const pattern = /from '.\\/pattern'/;",
      "const page = () => import('./lazy');",
      "vi.mock('./mocked', () => ({}));",
      "new Worker(new URL('./job.worker.ts', import.meta.url));",
      'const half = 1 / 2; const quoted = "from \'./string\'";',
    ].join('\n');
    expect(importsOf(source)).toEqual([
      { spec: './a', line: 1 },
      { spec: '../b', line: 4 },
      { spec: './c', line: 5 },
      { spec: './side.css', line: 6 },
      { spec: './lazy', line: 11 },
      { spec: './mocked', line: 12 },
      { spec: './job.worker.ts', line: 13 },
    ]);
  });
});

describe('the layers of ui/', () => {
  const { edges, unresolved } = readGraph();

  it('has every import name a file', () => {
    expect(unresolved).toEqual([]);
  });

  it('imports only within a layer or downwards, and features only down their order', () => {
    const breaches = edges.flatMap((edge) => {
      const reason = breach(edge);
      return reason ? [`${edge.from}:${edge.line} imports '${edge.spec}': ${reason}`] : [];
    });
    expect(breaches).toEqual([]);
  });

  it('sends commands by name from services alone', () => {
    const senders = sourceFiles(ROOT).flatMap((file) => {
      const top = file.split('/')[0];
      if (top === 'services' || top === 'framework' || /\.test\.tsx?$/.test(file)) return [];
      return commandSendersOf(readFileSync(join(ROOT, file), 'utf8'))
        .filter(({ spec }) => resolveImport(file, spec)?.startsWith('framework/'))
        .map(({ names, spec, line }) => `${file}:${line} takes ${names.join(', ')} from '${spec}'`);
    });
    expect(senders).toEqual([]);
  });

  it('has no files that import each other in a circle', () => {
    expect(circles(edges).map((circle) => `a circle of ${circle.join(', ')}`)).toEqual([]);
  });
});
