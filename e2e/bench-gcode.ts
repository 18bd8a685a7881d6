// The G-code parser's speed on a 50 MB file made here (layer markers, feature
// comments, extrusions, travels, retractions), beside a plain line-splitting
// pass over the same text: in Node, and in the real web view with the parser
// bundled by esbuild into the page script.
import { parseGcode } from '../ui/services/gcode/toolpath/parse.ts';
import { makeGcode, pageScript, time } from './gcodeBenchText.ts';
import { startApp } from './harness.ts';

const TARGET_BYTES = 50 * 1000 * 1000;

function splitPass(text: string): number {
  let count = 0;
  for (const line of text.split('\n')) if (line.length > 0) count++;
  return count;
}

const report = (where: string, bytes: number, parseMs: number, splitMs: number) => {
  const mb = bytes / 1e6;
  console.log(
    `parseGcode ${where}: ${(mb / (parseMs / 1000)).toFixed(1)} MB/s (${parseMs.toFixed(0)} ms), line split ${(mb / (splitMs / 1000)).toFixed(1)} MB/s (${splitMs.toFixed(0)} ms), ratio ${(parseMs / splitMs).toFixed(2)}`,
  );
};

const text = makeGcode(TARGET_BYTES);
const points = parseGcode(text).count;
console.log(`synthetic G-code: ${(text.length / 1e6).toFixed(1)} MB, ${points} points`);
report('in Node', text.length, time(() => parseGcode(text)), time(() => splitPass(text)));

const script = await pageScript("export { parseGcode } from './ui/services/gcode/toolpath/parse.ts';", 'gcodeBench');

const app = await startApp();
try {
  const result = await app.run<{ bytes: number; points: number; parseMs: number; splitMs: number }>(
    `${script}
     const [make, split, time] = [${makeGcode.toString()}, ${splitPass.toString()}, ${time.toString()}];
     const text = make(args[0]);
     const points = gcodeBench.parseGcode(text).count;
     return { bytes: text.length, points, parseMs: time(() => gcodeBench.parseGcode(text)), splitMs: time(() => split(text)) };`,
    TARGET_BYTES,
  );
  if (result.points !== points) throw new Error(`the web view parsed ${result.points} points, Node ${points}`);
  report('in the web view', result.bytes, result.parseMs, result.splitMs);
} finally {
  await app.close();
}
