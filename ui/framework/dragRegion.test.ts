// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { dragActionOf } from './dragRegion';

document.body.innerHTML = `
  <header data-drag-region><span id="title">Title</span><button id="close"><svg id="icon"></svg></button></header>
  <nav><div id="row">Printer</div></nav>`;
const at = (id: string) => document.getElementById(id)!;

describe('drag regions', () => {
  it.each([
    ['title', 0, 1, 'drag'],
    ['title', 0, 2, 'toggle-maximize'],
    ['title', 2, 1, null],
    ['icon', 0, 1, null],
    ['close', 0, 1, null],
    ['row', 0, 1, null],
  ])('a press on %s (button %i, count %i) is %s', (id, button, detail, action) => expect(dragActionOf({ target: at(id), button, detail })).toBe(action));
});
