import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import colours from './colours.css?raw';
import { themeColour } from './palette';

const UI = join(dirname(new URL(import.meta.url).pathname), '..');
const DEFINED = new Set([...colours.matchAll(/--color-([\w-]+):/g)].map((match) => match[1]));
// Tailwind's own colours that the interface names.
const TAILWIND = new Set(['white']);

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    if (name === 'node_modules' || name === 'dist') return [];
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(tsx?|css)$/.test(name) ? [path] : [];
  });
}

describe('the palette', () => {
  it('reads the theme colours from colours.css and refuses a name it lacks', () => {
    expect(themeColour('primary')).toBe('#5b5dff');
    expect(themeColour('accent-rose')).toBe('#ff8a95');
    expect(() => themeColour('accent-teal')).toThrow('No theme colour --color-accent-teal');
  });

  it('has every colour variable the interface uses defined', () => {
    const unknown = sources(UI).flatMap((file) =>
      [...readFileSync(file, 'utf8').matchAll(/var\(--color-([a-z0-9-]+[a-z0-9])\)/g)]
        .map((match) => match[1]!)
        .filter((name) => !DEFINED.has(name) && !TAILWIND.has(name))
        .map((name) => `${file.slice(UI.length + 1)}: --color-${name}`),
    );
    expect(unknown).toEqual([]);
  });
});
