// The recordings layer view's reading of a 50 MB print file, its parse and the
// hand-back a worker makes of the columns, beside the toolpath parse of the
// same text and a minimal scanner that reads its numbers. The three are
// timed in turn, round after round, and the best round of each is printed.
import { layerBuffers, parseGcodeLayers } from '../../ui/recordings/layers.ts';
import { parseGcode } from '../../ui/services/gcode/toolpath/parse.ts';
import { makeGcode } from './gcodeBenchText.ts';

const ROUNDS = 5;

// The least any reader of the text does: every character looked at once,
// comments skipped, the digits of the words read into numbers.
function scanNumbers(text: string): number {
  let sum = 0;
  let value = 0;
  let comment = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) comment = false;
    else if (c === 59) comment = true;
    if (comment) continue;
    if (c >= 48 && c <= 57) {
      value = value * 10 + (c - 48);
    } else if (value !== 0) {
      sum += value;
      value = 0;
    }
  }
  return sum + value;
}

function layersWithHandBack(text: string): void {
  const data = parseGcodeLayers(text);
  structuredClone(data, { transfer: layerBuffers(data) });
}

const runs = { layers: layersWithHandBack, toolpath: parseGcode, scanner: scanNumbers };
const best = { layers: Infinity, toolpath: Infinity, scanner: Infinity };
const text = makeGcode(50 * 1000 * 1000);
for (let round = 0; round < ROUNDS; round++) {
  for (const name of Object.keys(runs) as (keyof typeof runs)[]) {
    const start = performance.now();
    runs[name](text);
    best[name] = Math.min(best[name], performance.now() - start);
  }
}
const ms = (value: number) => `${value.toFixed(0)} ms`;
console.log(`recordings layers of ${(text.length / 1e6).toFixed(1)} MB (parse + hand-back) in Node: ${ms(best.layers)}`);
console.log(`  vs the toolpath parse ${ms(best.toolpath)}: ratio ${(best.layers / best.toolpath).toFixed(2)}`);
console.log(`  vs a minimal number scanner ${ms(best.scanner)}: ratio ${(best.layers / best.scanner).toFixed(2)}`);
