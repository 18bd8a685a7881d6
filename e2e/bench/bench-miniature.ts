// The bed miniature's build (parse, voxels, surface) of a 20 MB G-code made
// here, beside the plain way to draw the same toolpath (parse, then one line
// segment per extrusion in a position buffer), the rounds of the two taken in
// turn: in Node, and in the real web view (a keyring of its own) with both
// bundled by esbuild into the page script.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildMiniature } from '../../ui/services/gcode/miniature/build.ts';
import { parseGcode } from '../../ui/services/gcode/toolpath/parse.ts';
import { makeGcode, pageScript, plainLines, timeBoth } from './gcodeBenchText.ts';
import { ownSecretService, startApp } from '../harness/harness.ts';

const TARGET_BYTES = 20 * 1000 * 1000;

const report = (where: string, [buildMs, linesMs]: [number, number], triangles: number) =>
  console.log(
    `miniature ${where}: build ${buildMs.toFixed(0)} ms, ${triangles} triangles; reference plain line segments of the same toolpath ${linesMs.toFixed(0)} ms; ` +
      `ratio ${(buildMs / linesMs).toFixed(2)} (time, median of interleaved rounds)`,
  );

const text = makeGcode(TARGET_BYTES);
const triangles = buildMiniature(parseGcode(text), null)!.indices.length / 3;
console.log(`synthetic G-code: ${(text.length / 1e6).toFixed(1)} MB`);
report(
  'in Node',
  timeBoth(
    () => buildMiniature(parseGcode(text), null),
    () => plainLines(parseGcode(text)),
  ),
  triangles,
);

const script = await pageScript(
  "export { parseGcode } from './ui/services/gcode/toolpath/parse.ts';\nexport { buildMiniature } from './ui/services/gcode/miniature/build.ts';",
  'miniatureBench',
);

const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-miniature-'));
const secrets = await ownSecretService(scratch);
const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: secrets.address } });
try {
  const result = await app.run<{ times: [number, number]; triangles: number }>(
    `${script}
     const [make, lines, timeBoth] = [${makeGcode.toString()}, ${plainLines.toString()}, ${timeBoth.toString()}];
     const text = make(args[0]);
     const { parseGcode, buildMiniature } = miniatureBench;
     const triangles = buildMiniature(parseGcode(text), null).indices.length / 3;
     return { times: timeBoth(() => buildMiniature(parseGcode(text), null), () => lines(parseGcode(text))), triangles };`,
    TARGET_BYTES,
  );
  if (result.triangles !== triangles) throw new Error(`the web view built ${result.triangles} triangles, Node ${triangles}`);
  report('in the web view', result.times, result.triangles);
} finally {
  await app.close();
  secrets.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
