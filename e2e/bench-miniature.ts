// The bed miniature's build (parse, voxels, surface) of a 20 MB G-code made
// here, beside parsing alone on the same text: in Node, and in the real web
// view with both bundled by esbuild into the page script.
import { buildMiniature } from '../ui/services/gcode/miniature/build.ts';
import { parseGcode } from '../ui/services/gcode/toolpath/parse.ts';
import { makeGcode, pageScript, time } from './gcodeBenchText.ts';
import { startApp } from './harness.ts';

const TARGET_BYTES = 20 * 1000 * 1000;

const report = (where: string, buildMs: number, parseMs: number, triangles: number) =>
  console.log(`miniature ${where}: build ${buildMs.toFixed(0)} ms, parseGcode alone ${parseMs.toFixed(0)} ms, ratio ${(buildMs / parseMs).toFixed(2)}, ${triangles} triangles`);

const text = makeGcode(TARGET_BYTES);
const triangles = buildMiniature(parseGcode(text), null)!.indices.length / 3;
console.log(`synthetic G-code: ${(text.length / 1e6).toFixed(1)} MB`);
report('in Node', time(() => buildMiniature(parseGcode(text), null)), time(() => parseGcode(text)), triangles);

const script = await pageScript(
  "export { parseGcode } from './ui/services/gcode/toolpath/parse.ts';\nexport { buildMiniature } from './ui/services/gcode/miniature/build.ts';",
  'miniatureBench',
);

const app = await startApp();
try {
  const result = await app.run<{ buildMs: number; parseMs: number; triangles: number }>(
    `${script}
     const [make, time] = [${makeGcode.toString()}, ${time.toString()}];
     const text = make(args[0]);
     const { parseGcode, buildMiniature } = miniatureBench;
     const triangles = buildMiniature(parseGcode(text), null).indices.length / 3;
     return { buildMs: time(() => buildMiniature(parseGcode(text), null)), parseMs: time(() => parseGcode(text)), triangles };`,
    TARGET_BYTES,
  );
  if (result.triangles !== triangles) throw new Error(`the web view built ${result.triangles} triangles, Node ${triangles}`);
  report('in the web view', result.buildMs, result.parseMs, result.triangles);
} finally {
  await app.close();
}
