// Starts the application under WebKitWebDriver and drives its window `main`.
// The application runs with its own temporary HOME and XDG folders, and
// everything started here is stopped by `close()`.
import { AssertionError } from 'node:assert';
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebDriver from 'webdriver';
import { relay } from '../net/netns.ts';

type Client = Awaited<ReturnType<typeof WebDriver.newSession>>;

export const binary = process.env.KELVORA_E2E_BINARY ?? join(import.meta.dirname, '../../build/kelvora_hub_e2e');

async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => (typeof address === 'object' && address ? resolve(address.port) : reject(new Error('no port'))));
    });
  });
}

async function waitForPort(port: number, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`WebKitWebDriver did not start on port ${port}`);
}

// Every wait in these tests lasts at least this long: a loaded two-core
// machine can take many times as long as an idle one, and a generous limit
// only makes a real failure slower to report. Scripts that wait inside the
// page use the same limit; the driver's script time-out is twice as long.
export const shortestLimitMs = 60_000;

// Polls `probe` (which may be asynchronous) until it answers a value; gives
// up after `timeoutMs`, or after the shortest limit when that is longer. A
// probe that throws (a page script reading an element not there yet) is
// asked again; an assertion that fails in it fails at once. On a time-out,
// `explain` adds what the test sees at that moment to the message.
export async function waitFor<T>(
  what: string,
  probe: () => T | undefined | Promise<T | undefined>,
  timeoutMs = shortestLimitMs,
  explain?: () => string | Promise<string>,
): Promise<T> {
  const deadline = Date.now() + Math.max(timeoutMs, shortestLimitMs);
  let failure: unknown;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      if (error instanceof AssertionError) throw error;
      failure = error;
    }
    if (Date.now() > deadline) {
      const seen = explain
        ? `; ${await Promise.resolve()
            .then(explain)
            .catch((error: unknown) => `(could not tell: ${String(error)})`)}`
        : '';
      throw new Error(`timed out waiting for ${what}${failure ? ` (last: ${String(failure)})` : ''}${seen}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Starts an unlocked keyring (Secret Service) on this session bus, so that the
// sign-in token store neither fails nor shows an unlock prompt over the window.
// Its files stay in one folder per bus for the whole run: test files come and
// go, the daemon outlives them.
export async function unlockKeyring(): Promise<void> {
  const bus = createHash('sha256')
    .update(process.env.DBUS_SESSION_BUS_ADDRESS ?? '')
    .digest('hex')
    .slice(0, 12);
  const home = join(tmpdir(), `kelvora-e2e-keyring-${bus}`);
  mkdirSync(home, { recursive: true });
  execFileSync('sh', ['-c', 'echo -n e2e | gnome-keyring-daemon --replace --unlock --components=secrets'], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data') },
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  await secretServiceOn(process.env);
}

// gnome-keyring-daemon returns before its daemon holds the Secret Service name
// on the bus. A program that asked in between would have the bus start another
// daemon, whose keyring is locked: so the name is waited for.
async function secretServiceOn(env: NodeJS.ProcessEnv): Promise<void> {
  const args = ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'];
  await waitFor('the keyring on the session bus', () => (execFileSync('dbus-send', args, { env, encoding: 'utf8' }).includes('boolean true') ? true : undefined));
}

// A session bus of the test's own with an unlocked keyring on it, its files
// under `dir` (a keyring an earlier test left on the shared bus may be gone
// with its folder; a later bus with the same `dir` unlocks the same keyring,
// key and all). With `keyring` false the bus has no Secret Service and cannot
// start one (no service files), as on a desktop without a keyring. `close()`
// ends the bus.
export interface SecretService {
  address: string;
  close(): void;
}

export async function ownSecretService(dir: string, keyring = true): Promise<SecretService> {
  mkdirSync(dir, { recursive: true });
  const config = join(dir, 'bare-bus.conf');
  if (!keyring) {
    writeFileSync(
      config,
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
       <busconfig><type>session</type><listen>unix:tmpdir=${tmpdir()}</listen>
         <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
       </busconfig>`,
    );
  }
  const bus = spawn('dbus-daemon', [keyring ? '--session' : `--config-file=${config}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise<string>((resolve) => bus.stdout?.once('data', (line: Buffer) => resolve(line.toString().trim())));
  if (keyring) {
    execFileSync('sh', ['-c', 'echo -n e2e | gnome-keyring-daemon --unlock --components=secrets'], {
      env: { ...process.env, HOME: dir, XDG_DATA_HOME: join(dir, 'keyring'), DBUS_SESSION_BUS_ADDRESS: address },
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    await secretServiceOn({ ...process.env, DBUS_SESSION_BUS_ADDRESS: address });
  }
  return { address, close: () => bus.kill() };
}

// The maker's hosts a test does not replace point at a closed loopback port:
// a window test reaches nothing but loopback and its own namespaces.
export const closedOrigin = 'https://127.0.0.1:9';
export function confinedHosts(hosts = ''): string {
  const items = hosts.split(';').filter(Boolean);
  for (const name of ['hub', 'id', 'updates']) {
    if (!items.some((item) => item.startsWith(`${name}=`))) items.push(`${name}=${closedOrigin}`);
  }
  return items.join(';');
}

// The program's environment with `home` as HOME and XDG folders.
export function homeEnv(home: string, env: Record<string, string> = {}): NodeJS.ProcessEnv {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    ...env,
    KELVORA_TEST_HOSTS: confinedHosts(env.KELVORA_TEST_HOSTS),
  };
}

// Starts the program a second time with `link`; it hands the link to the running one and ends 0.
export async function secondStart(home: string, env: Record<string, string>, link: string): Promise<number | null> {
  const child = spawn(binary, [link], { env: homeEnv(home, env), stdio: 'ignore' });
  return new Promise((resolve) => child.on('exit', resolve));
}

/** Fields of a /proc stat line after the command: state is [0], parent [1], group [2], user and system ticks [11] and [12]. */
const statFields = (path: string) => {
  const stat = readFileSync(path, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
};

// The application processes started with this HOME (ours alone: each start has its own).
export function applicationPids(home: string): number[] {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .filter((pid) => {
      try {
        const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
        return command === binary && readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
      } catch {
        return false; // ended meanwhile, or not ours to read
      }
    })
    .map(Number);
}

/** Every process below `root`, `root` included. */
export function processTree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(statFields(`/proc/${entry}/stat`)[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // ended meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i += 1) tree.push(...(children.get(tree[i]!) ?? []));
  return tree;
}

export const commandOf = (pid: number) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0] ?? '';

/** The web processes of the application started with this HOME. */
export const webProcessPids = (home: string) =>
  applicationPids(home)
    .flatMap(processTree)
    .filter((pid) => commandOf(pid).endsWith('WebKitWebProcess'));

// A session of the driver on `port` with `browser` started for it under automation.
async function newSession(port: number, browser: string): Promise<Client> {
  const client = await WebDriver.newSession({
    hostname: '127.0.0.1',
    port,
    logLevel: 'warn',
    connectionRetryCount: 0,
    capabilities: {
      'webkitgtk:browserOptions': { binary: browser, args: ['--automation'] },
    } as WebdriverIO.Capabilities,
  });
  await client.setTimeouts(undefined, 2 * shortestLimitMs, 2 * shortestLimitMs);
  return client;
}

/** The running (not zombie) processes of process group `group`. */
function groupMembers(group: number): number[] {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .filter((entry) => {
      try {
        const [state, , pgrp] = statFields(`/proc/${entry}/stat`);
        return state !== 'Z' && Number(pgrp) === group;
      } catch {
        return false; // ended meanwhile
      }
    })
    .map(Number);
}

/** How the thread takes SIGTERM (15) where it would not end at once: blocked, ignored or caught. */
function termHandling(status: string): string {
  const has = (line: string) => {
    const mask = new RegExp(`^${line}:\\s*([0-9a-f]+)$`, 'm').exec(status)?.[1];
    return !!mask && ((BigInt(`0x${mask}`) >> 14n) & 1n) === 1n;
  };
  const ways = [has('SigBlk') && 'blocked', has('SigIgn') && 'ignored', has('SigCgt') && 'caught'].filter(Boolean);
  return ways.length ? ` TERM ${ways.join(', ')}` : '';
}

/** The innermost frames of a running thread, from eu-stack (which stops the process for a moment). */
function stackOf(tid: number): string {
  const frames = (text: string) =>
    text
      .split('\n')
      .filter((line) => /^#\d+/.test(line.trim()))
      .map((line) => line.trim().replace(/\s+/g, ' '))
      .join(' < ');
  try {
    return frames(execFileSync('eu-stack', ['-1', '-n', '12', '-p', String(tid)], { encoding: 'utf8', timeout: 20_000, stdio: ['ignore', 'pipe', 'pipe'] }));
  } catch (error) {
    // eu-stack ends 1 when it showed frames but not all of them.
    const shown = frames(String((error as { stdout?: string }).stdout ?? ''));
    return shown || `no stack (${String(error).split('\n')[0]})`;
  }
}

/**
 * What a process is doing, for the report of a start that never came up or of
 * a process that will not end: its command, and each thread's name, state, CPU
 * ticks and innermost frames while running, kernel wait channel and how it
 * takes SIGTERM (threads alike counted together).
 */
function describeProcess(pid: number): string {
  try {
    const threads = new Map<string, number>();
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      const task = `/proc/${pid}/task/${tid}`;
      const fields = statFields(`${task}/stat`);
      const running = fields[0] === 'R' ? ` ${Number(fields[11]) + Number(fields[12])} ticks [${stackOf(Number(tid))}]` : '';
      const term = termHandling(readFileSync(`${task}/status`, 'utf8'));
      const key = `${readFileSync(`${task}/comm`, 'utf8').trim()} ${fields[0]}${running} in ${readFileSync(`${task}/wchan`, 'utf8') || '-'}${term}`;
      threads.set(key, (threads.get(key) ?? 0) + 1);
    }
    const list = [...threads].map(([key, count]) => (count > 1 ? `${count}× ${key}` : key));
    return `${commandOf(pid).split('/').pop()} ${pid} [${list.join(', ')}]`;
  } catch {
    return `${pid} ended`;
  }
}

async function signalUntilGone(group: number, signal: NodeJS.Signals, limitMs: number): Promise<boolean> {
  try {
    process.kill(-group, signal);
  } catch {
    return true; // the group has ended already
  }
  const deadline = Date.now() + limitMs;
  while (groupMembers(group).length > 0) {
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return true;
}

// Ends a driver that leads a process group of its own, and the browser in
// it, and answers once none of them runs: the next start on the same home or
// session bus must not meet an instance that is still shutting down (its
// single-instance name, its stores, its shader cache).
async function endGroup(driver: ChildProcess): Promise<void> {
  const group = driver.pid!;
  const left = () => groupMembers(group).map(describeProcess).join('; ');
  if (await signalUntilGone(group, 'SIGTERM', shortestLimitMs)) return;
  process.stderr.write(`outlived SIGTERM for ${shortestLimitMs} ms, killed: ${left()}\n`);
  if (await signalUntilGone(group, 'SIGKILL', shortestLimitMs)) return;
  process.stderr.write(`outlived SIGKILL for ${shortestLimitMs} ms: ${left()}\n`);
}

// The key of an element reference in WebDriver's answers and in the origin of a pointer action.
export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

/** The driver's reference to the first element matching `css`. */
export async function elementOf(client: Client, css: string): Promise<string> {
  const found = (await client.findElement('css selector', css)) as Record<string, string>;
  return found[ELEMENT_KEY]!;
}

/** Rests the real pointer on the middle of the element matching `css`. */
export async function pointAt(client: Client, css: string): Promise<void> {
  const origin = { [ELEMENT_KEY]: await elementOf(client, css) };
  await client.performActions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin, x: 0, y: 0 }] }]);
  await client.releaseActions();
}

// What a page script can be given: values WebDriver passes as JSON.
export type ScriptArg = string | number | boolean | object | null | undefined;

// Runs `body` in the session's page as an async function of `args`; resolves with its value.
function pageRunner(client: Client) {
  return <T>(body: string, ...args: ScriptArg[]): Promise<T> =>
    client
      .executeAsyncScript(
        `const done = arguments[arguments.length - 1];
       (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error?.message ?? error) }));`,
        args,
      )
      .then((result: { ok: boolean; value?: T; error?: string }) => {
        if (!result.ok) throw new Error(result.error);
        return result.value as T;
      });
}

export interface App {
  client: Client;
  // The application's temporary HOME (XDG data, cache and config lie below it).
  home: string;
  // Everything the application wrote to its output streams so far.
  output(): string;
  // Runs `body` in the page as an async function of `args`; resolves with its value.
  run<T>(body: string, ...args: ScriptArg[]): Promise<T>;
  // Runs `setup` (synchronous statements over `args`) in the page, then
  // reloads it and resolves once the new page has loaded. A reload inside
  // `run` could end the page before the script's answer came back.
  reload(setup?: string, ...args: ScriptArg[]): Promise<void>;
  // Clicks the element matching `css` as a user would, once it is there,
  // enabled and free to take the click.
  click(css: string): Promise<void>;
  // Clicks the element matching `css` from the page (a script's click, for
  // controls that move while the pointer would reach them), once it is there
  // and enabled.
  press(css: string): Promise<void>;
  close(): Promise<void>;
}

// Pictures of the window for a person to look at after a run.
export const artifacts = join(import.meta.dirname, '../artifacts');

export function writeArtifact(file: string, bytes: Buffer): void {
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, file), bytes);
}

/**
 * Writes what the window shows to e2e/artifacts/<name>.png, after `settleMs` for
 * entry animations and two painted frames; answers the PNG's bytes.
 */
export async function screenshot(app: App, name: string, settleMs = 500): Promise<Buffer> {
  await new Promise((resolve) => setTimeout(resolve, settleMs));
  await app.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return null;');
  const bytes = Buffer.from(await app.client.takeScreenshot(), 'base64');
  writeArtifact(`${name}.png`, bytes);
  return bytes;
}

/**
 * The page's console errors in the application's output from offset `since` on.
 * A page being left cancels its gateway fetches still under way, and the web
 * view reports each as an access-control error just before the next page
 * loads: those belong to the page that went, not to the one under test.
 */
export function consoleErrors(app: App, since = 0): string[] {
  const lines = app.output().slice(since).split('\n');
  const cancelled = (line: string) => /Fetch API cannot load ipc:.* due to access control checks/.test(line);
  // A left page may have had several fetches running, and its own handlers
  // may still warn of them ("TypeError: Load failed"): past those, the next
  // console line is the new page's load.
  const ofLeftPage = (line: string) => cancelled(line) || /\bCONSOLE WARN\b.*\bLoad failed\b/.test(line);
  const nextConsoleLine = (at: number) => lines.slice(at + 1).find((line) => /\bCONSOLE\b/.test(line) && !ofLeftPage(line));
  const cancelledByLeaving = (at: number) => cancelled(lines[at]!) && !!nextConsoleLine(at)?.includes('HTML loaded');
  return lines.filter((line, at) => /\bCONSOLE (\w+ )?ERROR\b/.test(line) && !cancelledByLeaving(at));
}

export interface StartOptions {
  // Extra environment of the application (KELVORA_TEST_HOSTS, …).
  env?: Record<string, string>;
  // An existing HOME to start in (a restart); it is left in place by `close()`.
  home?: string;
  // Fills the temporary HOME before the application starts.
  prepareHome?: (home: string) => void;
  // Runs the driver and the application inside this network namespace
  // (root); the test reaches the driver through a relay.
  netns?: string;
  // false starts the window without WebGL (the test binary's KELVORA_E2E_WEBGL=off).
  webgl?: boolean;
}

// Under Xvfb the web view draws through Mesa's software GL. Its threaded
// compositor and Skia's GPU painting threads then share llvmpipe, which now
// and then segfaults the web process ("session deleted because of page crash
// or hang"); painting on the CPU leaves one GL user and WebGL intact.
const softwareRendering = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };

export async function startApp(options: StartOptions = {}): Promise<App> {
  const home = options.home ?? mkdtempSync(join(tmpdir(), 'kelvora-e2e-'));
  const port = await freePort();
  options.prepareHome?.(home);
  const command = ['WebKitWebDriver', `--port=${port}`, '--host=127.0.0.1'];
  if (options.netns) command.unshift('ip', 'netns', 'exec', options.netns);
  // The driver leads a process group of its own that holds the application,
  // so that `stop()` ends both even when the session died with the page.
  const driver: ChildProcess = spawn(command[0], command.slice(1), {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: homeEnv(home, { ...softwareRendering, ...options.env, ...(options.webgl === false ? { KELVORA_E2E_WEBGL: 'off' } : {}) }),
    detached: true,
  });
  const driverRelay = options.netns
    ? await relay(undefined, options.netns, port).catch((error) => {
        driver.kill('SIGTERM');
        throw error;
      })
    : undefined;
  const driverPort = driverRelay?.port ?? port;
  // The application inherits the driver's output streams: its log lines and,
  // under automation, the page's console messages ("CONSOLE JS ERROR …").
  // Both are kept for the tests; the error stream is still shown.
  let output = '';
  driver.stdout?.setEncoding('utf8').on('data', (chunk: string) => {
    output += chunk;
  });
  driver.stderr?.setEncoding('utf8').on('data', (chunk: string) => {
    output += chunk;
    process.stderr.write(chunk);
  });
  const stop = async () => {
    await endGroup(driver);
    driver.stdout?.destroy();
    driver.stderr?.destroy();
    driverRelay?.close();
    if (options.home) return;
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (error) {
      process.stderr.write(`left ${home} behind: ${String(error)}\n`);
    }
  };
  try {
    await waitForPort(driverPort, shortestLimitMs);
    const client = await newSession(driverPort, binary);
    // The page loads the entry page from the embedded table before tests run.
    const deadline = Date.now() + shortestLimitMs;
    while ((await client.executeScript('return document.readyState', [])) !== 'complete') {
      if (Date.now() > deadline) throw new Error('the page did not load');
      await new Promise((r) => setTimeout(r, 100));
    }
    return {
      client,
      home,
      output: () => output,
      run: pageRunner(client),
      reload: async (setup = '', ...args: ScriptArg[]) => {
        // One synchronous script: nothing of the old page runs between the
        // setup and the reload.
        await client
          .executeScript(
            `const args = Array.from(arguments); ${setup};
             window.__kelvoraLeaving = true;
             location.reload();
             return null;`,
            args,
          )
          .catch((error: Error) => {
            if (!/unload|no such frame/i.test(error.message)) throw error;
          });
        await waitFor('the page loaded again', async () => {
          const loaded = await client.executeScript('return window.__kelvoraLeaving !== true && document.readyState === "complete";', []).catch(() => false);
          return loaded ? true : undefined;
        });
      },
      click: async (css: string) => {
        await waitFor(`${css} to take a click`, async () => {
          const ready = await client.executeScript(
            `const node = document.querySelector(arguments[0]);
             return !!node && !node.disabled && node.getAttribute('aria-disabled') !== 'true';`,
            [css],
          );
          if (!ready) return undefined;
          try {
            await client.elementClick(await elementOf(client, css));
            return true;
          } catch (error) {
            if (/no such element|not interactable|stale element|click intercepted/i.test(String(error))) return undefined;
            throw error;
          }
        });
      },
      press: async (css: string) => {
        await waitFor(`${css} to take a press`, async () =>
          (await client.executeScript(
            `const node = document.querySelector(arguments[0]);
             if (!node || node.disabled || node.getAttribute('aria-disabled') === 'true') return false;
             node.click();
             return true;`,
            [css],
          ))
            ? true
            : undefined,
        );
      },
      close: async () => {
        // Ending the session closes window `main`, which ends the application.
        await client.deleteSession().catch(() => {});
        await stop();
      },
    };
  } catch (error) {
    const seen = groupMembers(driver.pid!).map(describeProcess);
    process.stderr.write(`the start failed (${String(error)}); its processes: ${seen.join('; ') || 'none'}\n`);
    await stop();
    throw error;
  }
}

// A bare page of the same WebKitGTK, without the application: the library's
// MiniBrowser at about:blank, under a driver of its own, drawing as the
// application's window does. The reference of code timed in the application's page.
export interface BarePage {
  client: Client;
  // The driver's process; the browser and its helpers run below it.
  pid: number;
  run<T>(body: string, ...args: ScriptArg[]): Promise<T>;
  close(): Promise<void>;
}

export async function startBarePage(env: Record<string, string> = {}): Promise<BarePage> {
  const libdir = execFileSync('pkg-config', ['--variable=libdir', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    stdio: ['ignore', 'ignore', 'inherit'],
    env: { ...process.env, ...softwareRendering, ...env },
    detached: true,
  });
  const client = await waitForPort(port, shortestLimitMs)
    .then(() => newSession(port, join(libdir, 'webkit2gtk-4.1/MiniBrowser')))
    .catch(async (error) => {
      await endGroup(driver);
      throw error;
    });
  return {
    client,
    pid: driver.pid!,
    run: pageRunner(client),
    close: async () => {
      await client.deleteSession().catch(() => {});
      await endGroup(driver);
    },
  };
}
