// The G-code parser's speed on a 50 MB file made here (layer markers, feature
// comments, extrusions, travels, retractions), beside a plain scanner that
// fills the same columns the obvious way (split, parseFloat), the rounds of
// the two taken in turn: in Node, and in the real web view (a keyring of its
// own) with the parser bundled by esbuild into the page script.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseGcode } from '../../ui/services/gcode/toolpath/parse.ts';
import { makeGcode, pageScript, plainScan, timeBoth } from './gcodeBenchText.ts';
import { ownSecretService, startApp } from '../harness/harness.ts';

const TARGET_BYTES = 50 * 1000 * 1000;

const report = (where: string, bytes: number, [parseMs, plainMs]: [number, number]) => {
  const mb = bytes / 1e6;
  console.log(
    `parseGcode ${where}: ${(mb / (parseMs / 1000)).toFixed(1)} MB/s (${parseMs.toFixed(0)} ms); ` +
      `reference plain scanner to the same columns ${(mb / (plainMs / 1000)).toFixed(1)} MB/s (${plainMs.toFixed(0)} ms); ` +
      `ratio ${(parseMs / plainMs).toFixed(2)} (time, median of interleaved rounds)`,
  );
};

const text = makeGcode(TARGET_BYTES);
const points = parseGcode(text).count;
if (plainScan(text) !== points) throw new Error(`the plain scanner read ${plainScan(text)} points, the parser ${points}`);
console.log(`synthetic G-code: ${(text.length / 1e6).toFixed(1)} MB, ${points} points`);
report(
  'in Node',
  text.length,
  timeBoth(
    () => parseGcode(text),
    () => plainScan(text),
  ),
);

const script = await pageScript("export { parseGcode } from './ui/services/gcode/toolpath/parse.ts';", 'gcodeBench');

const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-gcode-'));
const secrets = await ownSecretService(scratch);
const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: secrets.address } });
try {
  const result = await app.run<{ bytes: number; points: number; times: [number, number] }>(
    `${script}
     const [make, plain, timeBoth] = [${makeGcode.toString()}, ${plainScan.toString()}, ${timeBoth.toString()}];
     const text = make(args[0]);
     const points = gcodeBench.parseGcode(text).count;
     return { bytes: text.length, points, times: timeBoth(() => gcodeBench.parseGcode(text), () => plain(text)) };`,
    TARGET_BYTES,
  );
  if (result.points !== points) throw new Error(`the web view parsed ${result.points} points, Node ${points}`);
  report('in the web view', result.bytes, result.times);
} finally {
  await app.close();
  secrets.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
