// G-code text to toolpath points. The text is scanned by index, one line at a
// time, without building a list of lines: files run to hundreds of megabytes.
import { classifyFeature, FEATURE, PointColumns, type PointList } from './model';

const MARKER_PATTERN = /;LAYER:|;LAYER_CHANGE|; layer \d/i;
const CHANGE_LAYER_PATTERN = /^[^;\n]*;[ \t\r]*change_layer[ \t\r]*$/im;
const LAYER_NUMBER = /^;(?:LAYER:\s*| layer )(-?\d+)/i;
const LAYER_CHANGE = /^;LAYER_CHANGE/i;

/** 10 ** n for the fractional digits of a number; a table, as Math.pow is slow in the hot loop. */
const POWERS_OF_TEN = Float64Array.from({ length: 23 }, (_, n) => 10 ** n);

const CODE_SPACE = 32;
const CODE_TAB = 9;

/** Where the last `wordNumber` stopped: the blank after the word, or the end. */
let wordEnd = 0;

/**
 * The number of a word running from `start` to the next blank (or `end`), read
 * in the one pass that finds the word's end, which is left in `wordEnd`: a
 * strict decimal (sign, digits, one point), else NaN.
 */
function wordNumber(text: string, start: number, end: number): number {
  let i = start;
  let negative = false;
  if (i < end) {
    const first = text.charCodeAt(i);
    if (first === 45 || first === 43) {
      negative = first === 45;
      i++;
    }
  }
  let value = 0;
  let digits = 0;
  let point = -1;
  let strict = true;
  for (; i < end; i++) {
    const c = text.charCodeAt(i);
    const digit = c - 48;
    if (digit >= 0 && digit <= 9) {
      value = value * 10 + digit;
      digits++;
    } else if (c === 46 && point < 0) {
      point = i;
    } else if (isBlank(c)) {
      break;
    } else {
      strict = false;
    }
  }
  wordEnd = i;
  if (!strict || digits === 0) return NaN;
  const scale = point < 0 ? 0 : i - point - 1;
  if (scale > 0) value /= scale < POWERS_OF_TEN.length ? POWERS_OF_TEN[scale] : 10 ** scale;
  return negative ? -value : value;
}

/** The letter of the word `nextWord` read last, 0 when the code had no more words. */
let wordLetter = 0;

/** Reads the first word at or after `i`: its letter into `wordLetter`, its number as the result. */
function nextWord(text: string, i: number, end: number): number {
  while (i < end && isBlank(text.charCodeAt(i))) i++;
  if (i >= end) {
    wordLetter = 0;
    wordEnd = end;
    return NaN;
  }
  wordLetter = text.charCodeAt(i);
  return wordNumber(text, i + 1, end);
}

/** A strict decimal number (sign, digits, one point) in text[start, end), else NaN. */
export function decimalAt(text: string, start: number, end: number): number {
  const value = wordNumber(text, start, end);
  return wordEnd === end ? value : NaN;
}

function isBlank(c: number): boolean {
  return c === CODE_SPACE || c === CODE_TAB || c === 13;
}

function positiveNumber(text: string): number | null {
  const value = decimalAt(text, 0, text.length);
  return value > 0 ? value : null;
}

/** Lines in the text: at most one point each, so the columns are sized once instead of grown by copying. */
function lineCount(text: string): number {
  let count = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) count++;
  return count;
}

export function parseGcode(text: string): PointList {
  const points = new PointColumns(lineCount(text));
  const heights: number[] = [];
  const markerMode = MARKER_PATTERN.test(text) || CHANGE_LAYER_PATTERN.test(text);

  let x = 0;
  let y = 0;
  let z = 0;
  let e = 0;
  let feedrate = 1500;
  let layer = -1;
  let tool = 0;
  let feature: number = FEATURE.other;
  let width = 0;
  let height = 0;
  let relativePosition = false;
  let relativeExtrusion = false;
  let lifted = false;
  let retracted = false;
  let lastAutoZ = 0;
  let markerSeen = false;
  let zPending = false;

  const length = text.length;
  let lineStart = 0;
  let semicolon = -1;
  while (lineStart <= length) {
    let lineEnd = text.indexOf('\n', lineStart);
    if (lineEnd < 0) lineEnd = length;
    const next = lineEnd + 1;

    let codeEnd = lineEnd;
    if (semicolon !== -2 && semicolon < lineStart) {
      semicolon = text.indexOf(';', lineStart);
      if (semicolon < 0) semicolon = -2;
    }
    if (semicolon >= 0 && semicolon < lineEnd) {
      codeEnd = semicolon;
      const comment = text.slice(semicolon, lineEnd);
      const body = comment.slice(1).trim();
      const key = body.toLowerCase();
      if (key.startsWith('type:') || key.startsWith('feature:')) {
        feature = classifyFeature(body.slice(body.indexOf(':') + 1));
      } else if (key.startsWith('width:')) {
        width = positiveNumber(body.slice(6).trim()) ?? width;
      } else if (key.startsWith('layer_height:')) {
        height = positiveNumber(body.slice(13).trim()) ?? height;
      } else if (key.startsWith('height:')) {
        height = positiveNumber(body.slice(7).trim()) ?? height;
      } else if (key.startsWith('z_height:')) {
        const rest = body.slice(9).trim();
        const value = decimalAt(rest, 0, rest.length);
        if (zPending && Number.isFinite(value)) {
          heights.push(value);
          zPending = false;
        }
      }
      if (markerMode) {
        const numbered = LAYER_NUMBER.exec(comment);
        const changed = !numbered && (LAYER_CHANGE.test(comment) || key === 'change_layer');
        if (numbered || changed) {
          layer = numbered ? Number(numbered[1]) : layer + 1;
          markerSeen = true;
          zPending = true;
          lineStart = next;
          continue;
        }
      }
    }

    let start = lineStart;
    while (start < codeEnd && isBlank(text.charCodeAt(start))) start++;
    let end = codeEnd;
    while (end > start && isBlank(text.charCodeAt(end - 1))) end--;
    if (start === end) {
      lineStart = next;
      continue;
    }

    const c0 = text.charCodeAt(start);
    const c1 = start + 1 < end ? text.charCodeAt(start + 1) : 0;
    const c2 = start + 2 < end ? text.charCodeAt(start + 2) : 0;
    const size = end - start;

    if (c0 === 84 /* T */ && c1 >= 48 && c1 <= 57) {
      let i = start + 1;
      let number = 0;
      while (i < end) {
        const c = text.charCodeAt(i);
        if (c < 48 || c > 57) break;
        number = number * 10 + (c - 48);
        i++;
      }
      tool = number;
    } else if (c0 === 71 /* G */ && (c1 === 48 || c1 === 49) && (size === 2 || c2 === CODE_SPACE || c2 === CODE_TAB)) {
      let nx = x;
      let ny = y;
      let nz = z;
      let ne = e;
      let hasE = false;
      let amount = 0;
      for (let i = start + 2; i < end; i = wordEnd) {
        const value = nextWord(text, i, end);
        if (Number.isNaN(value)) continue;
        switch (wordLetter) {
          case 88:
            nx = relativePosition ? nx + value : value;
            break;
          case 89:
            ny = relativePosition ? ny + value : value;
            break;
          case 90:
            nz = relativePosition ? nz + value : value;
            break;
          case 69:
            hasE = true;
            if (relativeExtrusion) {
              amount = value;
              ne = e + value;
            } else {
              amount = value - e;
              ne = value;
            }
            break;
          case 70:
            feedrate = value;
        }
      }
      const extrudes = hasE && amount > 0;
      if (extrudes) {
        if (!markerSeen && nz > lastAutoZ + 0.01) {
          layer++;
          lastAutoZ = nz;
          heights.push(nz);
        }
        if (zPending) {
          heights.push(nz);
          zPending = false;
        }
      }
      const pointFeature = extrudes && feature === FEATURE.outerWall && (lifted || retracted) ? FEATURE.seamStart : feature;
      points.push(nx, ny, nz, layer < 0 ? 0 : layer, pointFeature, tool, !extrudes, feedrate, width, height);
      if (extrudes) {
        lifted = false;
        retracted = false;
      } else {
        if (nz - z > 0.000001) lifted = true;
        if (amount < -0.000001) retracted = true;
      }
      x = nx;
      y = ny;
      z = nz;
      e = ne;
    } else if (size === 3 && c0 === 71 && c1 === 57 && (c2 === 49 || c2 === 48)) {
      relativePosition = c2 === 49;
    } else if (size === 3 && c0 === 77 && c1 === 56 && (c2 === 51 || c2 === 50)) {
      relativeExtrusion = c2 === 51;
    } else if (c0 === 71 && c1 === 50 && c2 === 56) {
      x = 0;
      y = 0;
      z = 0;
    } else if (c0 === 71 && c1 === 57 && c2 === 50) {
      for (let i = start; i < end; i = wordEnd) {
        const value = nextWord(text, i, end);
        if (Number.isNaN(value)) continue;
        if (wordLetter === 88) x = value;
        else if (wordLetter === 89) y = value;
        else if (wordLetter === 90) z = value;
        else if (wordLetter === 69) e = value;
      }
    }
    lineStart = next;
  }
  return points.finish(heights);
}
