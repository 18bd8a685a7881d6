// Command line: zrn-open <data key hex> <container file> <plaintext file>.
// Exit status 0 when the container opens, 1 (with the reason) when it does not.
import { readFileSync, writeFileSync } from 'node:fs';
import { openContainer } from './zrn.ts';

const [keyHex, input, output] = process.argv.slice(2);
try {
  writeFileSync(output, openContainer(readFileSync(input), Buffer.from(keyHex, 'hex')));
} catch (error) {
  console.error((error as Error).message);
  process.exit(1);
}
