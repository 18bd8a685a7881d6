// The fixtures of a suite of signed-in windows: a scratch folder, the hub and
// identity fakes, and the suite's printer fakes, started before its tests and
// stopped after them.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import type { FakePrinter } from '../../testing/peers/moonraker/printer.ts';
import { signedIn, type Page, type SignedInOptions } from './fleetPage.ts';
import { unlockKeyring, type App } from './harness.ts';
import { startSignInFakes, type SignInFakes } from './peers.ts';

/** `prepare` sets up the fakes' content once the sign-in fakes run and before the printers start. */
export function signedInSuite(name: string, fakes: FakePrinter[], prepare: (signIn: SignInFakes) => void = () => {}) {
  const scratch = mkdtempSync(join(tmpdir(), `kelvora-${name}-`));
  let signIn: SignInFakes | undefined;
  let app: App | undefined;

  before(async () => {
    await unlockKeyring();
    signIn = await startSignInFakes(scratch);
    prepare(signIn);
    await Promise.all(fakes.map((fake) => fake.start()));
  });

  after(async () => {
    await app?.close();
    await Promise.all(fakes.map((fake) => fake.stop()));
    await signIn?.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  return {
    get signIn(): SignInFakes {
      if (!signIn) throw new Error('the suite has not started');
      return signIn;
    },
    /** The window open now. */
    get app(): App {
      if (!app) throw new Error('no window is open');
      return app;
    },
    /** Signs in to a window with `storage` in place and runs `body`; the window closes after. */
    session: (storage: Record<string, string>, body: (page: Page) => Promise<void>, options: Pick<SignedInOptions, 'webgl' | 'atLogin'> = {}) =>
      signedIn({ ...options, env: signIn!.env, storage, onStart: (started) => (app = started), onEnd: () => (app = undefined) }, body),
  };
}
