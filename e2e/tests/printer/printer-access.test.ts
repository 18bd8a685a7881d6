// The SSH card and the paired devices of a local printer, as root: the test
// makes a network namespace whose `lo` also carries 10.38.9.1, a printer
// address that is not loopback (a loopback printer gets the printer token,
// not the paired one), and runs itself again inside it. There the fake
// printer's companion on 10.38.9.1:7200 takes the paired token, answers the
// SSH status and the pairing requests, and bridges `/quorvane/ssh` to an
// sshd the test starts: "Open" on the system tab gives a local port where a
// real `ssh` reaches that sshd; leaving the tab closes the port. Started
// again with a short idle limit (KELVORA_E2E_SSH_IDLE_MS), the card shows the
// port closed by itself and "Open" opens a new one. The access tab's devices
// panel approves, shows a refusal's reason, reloads silently after a 404,
// rejects and revokes.
import assert from 'node:assert/strict';
import { type ChildProcess, execFile, execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { ownSecretService, screenshot, startApp, waitFor, type App } from '../../harness/harness.ts';
import { insideLab, labUnavailable, namespaceWithHost, runInside } from '../../net/netnsRerun.ts';
import { pageText, press as pressIn, shows as showsIn } from '../../harness/screen.ts';

const HOST = '10.38.9.1';
const execAsync = promisify(execFile);
const PAIRED = 'paired-e2e-token';

interface Lab {
  ns: string;
}

const inside = insideLab<Lab>();
if (!inside) {
  const skip = labUnavailable(['ssh', 'ssh-keygen']) ?? (spawnSync('test', ['-x', '/usr/sbin/sshd']).status === 0 ? null : 'no sshd');
  describe('the printer access panels', { skip: skip ?? false }, () => {
    const lab: Lab = namespaceWithHost('kv24-p', HOST);
    test('runs inside the namespace', () => runInside(lab.ns, import.meta.filename, lab, 3));
  });
} else {
  describe('the printer access panels inside the namespace', () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-access-'));
    const printer = new FakePrinter({ host: HOST, mode: 'open', companionTokens: [PAIRED] });
    const record = {
      source: 'local',
      id: 'local:0b8e4a2c-38aa-4c11-9d5e-7f2a61c3d901',
      name: 'Voron Lab',
      host: HOST,
      port: null,
      addedAt: '2026-12-01T10:00:00.000Z',
      // The companion's card, as the page stored it when it found the service.
      daemon: { version: '1.4.0', features: [], checkedAt: '2026-12-01T10:00:00.000Z' },
    };
    let app: App;
    let sshd: ChildProcess;
    let stopBus: () => void = () => undefined;
    let busAddress = '';
    const sshOptions = [
      '-i',
      join(scratch, 'client'),
      '-o',
      'StrictHostKeyChecking=no',
      '-o',
      'UserKnownHostsFile=/dev/null',
      '-o',
      'BatchMode=yes',
      '-o',
      'LogLevel=ERROR',
      '-o',
      'ConnectTimeout=10',
    ];

    const text = () => pageText(app);
    const shows = (what: string) => showsIn(app, what);
    const press = (label: string, within?: string) => pressIn(app, label, within);
    const freePort = () =>
      new Promise<number>((resolve) => {
        const server = createServer().listen(0, '127.0.0.1', () => {
          const { port } = server.address() as { port: number };
          server.close(() => resolve(port));
        });
      });
    const accepts = (port: number) =>
      new Promise<boolean>((resolve) => {
        const socket = connect(port, '127.0.0.1');
        socket.once('connect', () => {
          socket.destroy();
          resolve(true);
        });
        socket.once('error', () => resolve(false));
      });

    before(async () => {
      mkdirSync('/run/sshd', { recursive: true });
      for (const name of ['host', 'client']) execFileSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', join(scratch, name)]);
      writeFileSync(join(scratch, 'authorized_keys'), readFileSync(join(scratch, 'client.pub')));
      const sshPort = await freePort();
      writeFileSync(
        join(scratch, 'sshd_config'),
        `Port ${sshPort}\nListenAddress 127.0.0.1\nHostKey ${join(scratch, 'host')}\nAuthorizedKeysFile ${join(scratch, 'authorized_keys')}\n` +
          'PidFile none\nStrictModes no\nUsePAM no\nPermitRootLogin prohibit-password\n',
      );
      sshd = spawn('/usr/sbin/sshd', ['-D', '-e', '-f', join(scratch, 'sshd_config')], { stdio: 'ignore' });
      await waitFor('sshd', async () => ((await accepts(sshPort)) ? true : undefined));
      printer.extras.sshTarget = { host: '127.0.0.1', port: sshPort };
      printer.extras.sshStatus = { listening: true, suggested_user: 'root' };
      printer.extras.devices = [
        { id: 'dev-phone', name: 'Anna’s phone', role: 'viewer', status: 'pending' },
        { id: 'dev-tablet', name: 'Shop tablet', role: 'viewer', status: 'pending' },
        { id: 'dev-laptop', name: 'Office laptop', role: 'operator', status: 'active' },
      ];
      await printer.start();
      const secrets = await ownSecretService(scratch);
      stopBus = secrets.close;
      busAddress = secrets.address;
      await launch();
    });

    // Starts the application on the printer's system tab, the paired token saved.
    const launch = async (env: Record<string, string> = {}) => {
      app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: busAddress, ...env } });
      await app.run(
        `const response = await fetch('ipc://localhost/' + encodeURIComponent('plugin:auth|save_paired_token'),
           { method: 'POST', body: JSON.stringify({ printerId: arguments[0], token: arguments[1] }), headers: { 'Content-Type': 'application/json' } });
         if (response.status !== 200) throw new Error('paired token not saved: ' + await response.text());
         return null;`,
        record.id,
        PAIRED,
      );
      await app.reload(
        `localStorage.setItem('kelvora:local-printers', JSON.stringify([args[1]]));
         localStorage.setItem('kelvorahub_language', 'en');
         history.replaceState(null, '', '#/printer/' + args[0] + '/system');`,
        record.id,
        record,
      );
      await shows('Remote SSH access');
    };

    after(async () => {
      await app?.close();
      await printer.stop();
      sshd?.kill();
      stopBus();
      rmSync(scratch, { recursive: true, force: true });
    });

    test('opens an SSH port that reaches sshd and closes it on leaving the page', async () => {
      await shows('The port closes itself after 15 minutes of inactivity');
      await press('Open', '[data-ssh-card] button');
      const command = await waitFor('the ssh command', () =>
        app.run<string | null>('return document.querySelector("[data-ssh-command]")?.textContent ?? null;').then((c) => c ?? undefined),
      );
      const match = /^ssh -p (\d+) root@127\.0\.0\.1$/.exec(command);
      assert.ok(match, command);
      const port = Number(match[1]);
      await screenshot(app, 'ssh-open');
      // Asynchronously: the companion bridging the bytes runs in this process.
      const reached = await execAsync('ssh', ['-p', String(port), ...sshOptions, 'root@127.0.0.1', 'echo reached-$((6*7))'], { encoding: 'utf8', timeout: 30_000 });
      assert.equal(reached.stdout.trim(), 'reached-42');

      // Leaving the system tab closes the port.
      await app.run(`location.hash = '#/printer/' + arguments[0] + '/access'; return null;`, record.id);
      await waitFor('the port closed', async () => ((await accepts(port)) ? undefined : true));
    });

    test('approves, shows a refusal, reloads silently after a 404, rejects and revokes', async () => {
      await app.run(`location.hash = '#/printer/' + arguments[0] + '/access'; return null;`, record.id);
      await shows('Waiting for approval');
      await shows('Anna’s phone');
      await screenshot(app, 'paired-devices');
      const rowButton = (id: string) => `[data-paired-device="${id}"] button`;

      printer.extras.forced.set('approve', { status: 400, body: { error: 'too_many' } });
      await press('Approve', rowButton('dev-phone'));
      await waitFor('the refusal', async () =>
        (await app.run<string | null>('return document.querySelector("[data-paired-devices] [role=alert]")?.textContent ?? null;')) === 'too_many' ? true : undefined,
      );

      await press('Approve', rowButton('dev-phone'));
      await waitFor('the phone active', () => (printer.extras.devices.find((d) => d.id === 'dev-phone')?.status === 'active' ? true : undefined));
      assert.deepEqual(printer.extras.log.find((entry) => entry.path === '/quorvane/pair/dev-phone/approve' && entry.body)?.body, { role: 'operator' });
      await waitFor('the phone listed as working', async () =>
        (await app.run<number>(`return document.querySelectorAll('[data-paired-device="dev-phone"] button').length;`)) === 1 ? true : undefined,
      );

      const lists = () => printer.extras.log.filter((entry) => entry.path === '/quorvane/pair/devices').length;
      const before = lists();
      printer.extras.forced.set('remove', { status: 404, body: { error: 'gone' } });
      await press('Reject', rowButton('dev-tablet'));
      await waitFor('the silent reload', () => (lists() > before ? true : undefined));
      assert.equal(await app.run<string | null>('return document.querySelector("[data-paired-devices] [role=alert]")?.textContent ?? null;'), null);

      await press('Reject', rowButton('dev-tablet'));
      await waitFor('the tablet gone', async () => ((await text()).includes('Shop tablet') ? undefined : true));
      await press('Revoke', rowButton('dev-laptop'));
      await waitFor('the laptop gone', async () => ((await text()).includes('Office laptop') ? undefined : true));
      await shows('No requests.');
    });

    test('shows the port closed by itself after the idle limit and opens a new one', async () => {
      await app.close();
      await launch({ KELVORA_E2E_SSH_IDLE_MS: '1000' });
      // What the card shows in place of "Open", as it changes: a port may
      // open and close again between two looks of the test.
      await app.run(
        `window.__sshShown = [];
         const look = () => {
           const now = document.querySelector('[data-ssh-command], [data-ssh-closed]')?.textContent ?? null;
           if (now !== null && now !== window.__sshShown.at(-1)) window.__sshShown.push(now);
         };
         new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
         return null;`,
      );
      const shown = () => app.run<string[]>('return window.__sshShown;');
      const closedNote = 'The port closed after 15 minutes of inactivity';

      await press('Open', '[data-ssh-card] button');
      await shows(closedNote);
      const [command, note] = await shown();
      const match = /^ssh -p (\d+) root@127\.0\.0\.1$/.exec(command ?? '');
      assert.ok(match, `the command before the note: ${JSON.stringify(await shown())}`);
      assert.equal(note, closedNote);
      assert.equal(await accepts(Number(match[1])), false, 'the closed port takes no connection');
      await app.run(`document.querySelector('[data-ssh-card]').scrollIntoView({ block: 'center' }); return null;`);
      await screenshot(app, 'ssh-closed-idle');

      await press('Open', '[data-ssh-card] button');
      // The new port shows its command, and closes by itself in turn.
      await waitFor(
        'a second port and its close',
        async () => ((await shown()).length >= 4 ? true : undefined),
        undefined,
        async () => JSON.stringify(await shown()),
      );
      const [, , again, closedAgain] = await shown();
      assert.match(again ?? '', /^ssh -p \d+ root@127\.0\.0\.1$/);
      assert.equal(closedAgain, closedNote);
    });
  });
}
