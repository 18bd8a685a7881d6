// The recordings a printer's companion keeps, read through its secure proxy
// with the paired token. Loopback hosts never get the paired token, so the
// test makes a network namespace whose `lo` also carries 10.49.0.2 and runs
// itself again inside it: there the fake printer, the hub and identity fakes,
// the application, Xvfb and the bus all stay in the namespace.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { startApp, waitFor, type App } from '../../harness/harness.ts';
import { insideLab, labUnavailable, namespaceWithHost, runInside } from '../../net/netnsRerun.ts';
import { call } from '../../harness/page.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';
import { videoPlays } from '../../harness/video.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { signInAndOpen, startSignInPeers } from '../../harness/screen.ts';

const HOST = '10.49.0.2';
const PAIRED = 'paired-recordings-7d1e';
const NOW = Date.now();

interface Lab {
  ns: string;
}

const inside = insideLab<Lab>();
if (!inside) {
  describe('companion recordings', { skip: labUnavailable(['ffmpeg']) ?? false }, () => {
    const lab: Lab = namespaceWithHost('kv25-r', HOST);
    test('runs inside the namespace', () => runInside(lab.ns, import.meta.filename, lab, 3));
  });
} else {
  describe('companion recordings inside the namespace', () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-companion-rec-'));
    const video = join(scratch, 'recording.mp4');
    const printer = new FakePrinter({ host: HOST, mode: 'open', companionTokens: [PAIRED] });
    const record = localRecord(HOST, 'Voron Companion', { daemon: { version: '1.4.0', features: ['pairing'], checkedAt: '2026-01-01T10:00:00.000Z' } });
    let peers: SignInFakes;
    let app: App;
    let page: ReturnType<typeof printerWindow>;

    const rowText = (id: string) => app.run<string>(`return document.querySelector('[data-testid="recording-row"][data-id="' + args[0] + '"]')?.innerText ?? '';`, id);
    const rowIds = () => app.run<string[]>(`return [...document.querySelectorAll('[data-testid="recording-row"]')].map((n) => n.dataset.id);`);
    const stateText = (pattern: RegExp) =>
      waitFor(`the state ${pattern}`, async () => {
        const text = await page.text('recordings-state');
        return pattern.test(text) ? text : undefined;
      });
    const openAt = async (path: string) => {
      await app.reload(`history.replaceState(null, '', '#' + args[0]);`, path);
    };

    before(async () => {
      execFileSync('ffmpeg', [
        '-hide_banner',
        '-loglevel',
        'error',
        '-y',
        '-f',
        'lavfi',
        '-i',
        'testsrc=size=320x240:rate=10',
        '-t',
        '4',
        '-c:v',
        'libx264',
        '-pix_fmt',
        'yuv420p',
        video,
      ]);
      printer.recordings.items = [
        {
          id: 'rec-ready',
          started_ms: NOW - 3_600_000,
          timelapse_bytes: readFileSync(video).length,
          outcome: 'complete',
          gcode_filename: 'bracket_PLA.gcode',
          cooling_cut: { by: 'skip', step: 2, bed_temp: 48.6, bed_target: 50 },
        },
        { id: 'rec-live', started_ms: NOW - 60_000, outcome: 'recording', gcode_filename: 'lid.gcode' },
        { id: 'rec-error', started_ms: NOW - 7_200_000, outcome: 'error', frames: 12, gcode_filename: 'hinge.gcode' },
        { id: 'rec-empty', started_ms: NOW - 9_000_000, outcome: 'cancelled', frames: 0, gcode_filename: 'clip.gcode' },
        { id: 'dropped', started_ms: 'yesterday' },
      ];
      printer.recordings.videos.set('rec-ready', readFileSync(video));
      await printer.start();
      peers = await startSignInPeers(scratch);
      app = await startApp({ env: peers.env });
      page = printerWindow(app);
      await signInAndOpen(app, '/');
      // The sign-in ends with a reload: the token is saved once the new page answers.
      const savePaired = () => app.run(`${call} await ok('plugin:auth|save_paired_token', { printerId: args[0], token: args[1] });`, record.id, PAIRED);
      await waitFor('the paired token saved', () =>
        savePaired().then(
          () => true,
          () => undefined,
        ),
      );
      await page.boot([record], `/printer/${record.id}/recordings`, { kelvorahub_language: 'en' }, { keep: true });
    });
    after(async () => {
      await app?.close();
      await peers?.close();
      await printer.stop();
      rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    });

    test('lists the recordings with their states, plays, downloads and labels a ready one', async () => {
      await waitFor('the recordings', async () => ((await rowIds()).length === 4 ? true : undefined), 30_000);
      assert.deepEqual(await rowIds(), ['rec-ready', 'rec-live', 'rec-error', 'rec-empty']);
      assert.match(await page.text('recordings-tab'), /^Print recordings\s*4/);
      const ready = await rowText('rec-ready');
      assert.match(ready, /bracket_PLA\.gcode/);
      assert.match(ready, /Cooling ended early · step 2 · bed 49 °C of 50 °C/);
      assert.match(ready, /Completed/);
      assert.match(await rowText('rec-live'), /Recording/);
      assert.match(await rowText('rec-error'), /Video not built[\s\S]*Error/);
      assert.match(await rowText('rec-empty'), /No frames[\s\S]*Cancelled/);
      assert.ok(printer.companionLog.some((entry) => entry.path === '/quorvane/recordings' && entry.paired));
      await page.screenshot('recordings-tab-companion');

      // Search keeps matching titles; a recording still being made does not open.
      await page.type('[data-testid="recordings-tab"] input', 'HINGE');
      await waitFor('the search', async () => ((await rowIds()).join() === 'rec-error' ? true : undefined));
      await page.type('[data-testid="recordings-tab"] input', '');
      await waitFor('all rows', async () => ((await rowIds()).length === 4 ? true : undefined));
      // Every player that opens from here on is kept by its title; the page handles the two clicks
      // in order, so the ready row's player is the first unless the live row opened one.
      await app.run(
        `const opened = (window.__playersOpened = []);
         new MutationObserver((changes) => {
           for (const change of changes)
             for (const node of change.addedNodes) {
               const player = node.nodeType === 1 && (node.matches('[data-testid="video-player"]') ? node : node.querySelector('[data-testid="video-player"]'));
               if (player) opened.push(player.getAttribute('aria-label'));
             }
         }).observe(document.body, { childList: true, subtree: true });
         return null;`,
      );
      const opened = () => app.run<string[]>('return window.__playersOpened;');
      await page.click('[data-testid="recording-row"][data-id="rec-live"]');
      await page.click('[data-testid="recording-row"][data-id="rec-ready"]').catch(async (error: unknown) => {
        assert.deepEqual(await opened(), [], 'the recording still being made opened a player');
        throw error;
      });
      await page.shown('video-player');
      assert.equal((await opened()).length, 1, 'the recording still being made opened a player');
      assert.ok(!printer.companionLog.some((entry) => entry.path.startsWith('/quorvane/recordings/rec-live/')));
      await videoPlays(app);
      assert.ok(printer.companionLog.some((entry) => entry.path === '/quorvane/recordings/rec-ready/timelapse.mp4' && entry.paired && entry.via === 'access_token'));
      await page.screenshot('recordings-player-companion');

      const saved = join(app.home, 'recording-copy.mp4');
      await app.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, saved);
      await page.click('[data-testid="video-player"] [data-testid="download-video"]');
      await waitFor('the download', () => (existsSync(saved) && readFileSync(saved).equals(readFileSync(video)) ? true : undefined), 20_000);

      // Labelled in the player, it leaves the unreviewed list once the labels are read again.
      await page.click('[data-testid="annotate-toggle"]');
      await page.shown('annotation-panel');
      await waitFor('the panel loaded', async () =>
        (await app.run<boolean>(`return !!document.querySelector('[data-testid="annotation-panel"][data-loaded="true"]');`)) ? true : undefined,
      );
      assert.equal(await app.run<string>(`return document.querySelector('[data-testid="annotation-panel"] [data-testid="context-material"]')?.value ?? '';`), 'PLA');
      await page.click('[data-testid="verdict-clean"]');
      await waitFor('the duration', async () => ((await app.run<number>(`return document.querySelector('[data-testid="player-video"]')?.duration ?? 0;`)) > 0 ? true : undefined));
      await page.click('[data-testid="annotation-save"]');
      await waitFor('saved', async () => (/Saved/.test(await page.text('annotation-status')) ? true : undefined));
      await page.click('[data-testid="player-close"]');
      await page.click('[data-testid="recordings-unreviewed"]');
      await waitFor('the labelled one hidden', async () => ((await rowIds()).join() === 'rec-live,rec-error,rec-empty' ? true : undefined));
      await page.click('[data-testid="recordings-unreviewed"]');
      assert.match(await rowText('rec-ready'), /Normal/);
    });

    test('shows why there is no list: forbidden, unsupported, unreadable, empty', async () => {
      const cases: [typeof printer.recordings.answer, unknown[], RegExp][] = [
        ['forbidden', [], /No permission to view recordings\s+Operator role or above is required/],
        ['missing', [], /This printer keeps no recordings\s+Recording is done by Quorvane/],
        ['text', [], /Could not load the recordings\s+recordings are warming up/],
        ['list', [], /No recordings yet\s+A video shows up here after the first print/],
      ];
      const kept = printer.recordings.items;
      for (const [answer, items, pattern] of cases) {
        printer.recordings.answer = answer;
        printer.recordings.items = items;
        await openAt(`/printer/${record.id}/recordings`);
        await stateText(pattern);
        if (answer === 'forbidden') await page.screenshot('recordings-tab-forbidden');
      }
      printer.recordings.answer = 'list';
      printer.recordings.items = kept;
    });

    test("the review page lists the paired printer's recordings from its companion", async () => {
      await openAt('/miravell');
      const table = await waitFor(
        'the archive rows',
        async () => {
          const rows = await app.run<string[]>(`return [...document.querySelectorAll('[data-testid="archive-row"]')].map((n) => n.innerText);`);
          return rows.length === 4 ? rows : undefined;
        },
        30_000,
      );
      assert.match(table[0]!, /bracket_PLA\.gcode[\s\S]*Normal[\s\S]*Watch/);
      assert.match(table[1]!, /lid\.gcode[\s\S]*Recording/);
      assert.match(table[2]!, /hinge\.gcode[\s\S]*Video not built/);
      assert.match(table[3]!, /clip\.gcode[\s\S]*No frames/);
      assert.match(await page.text('printer-recordings'), /Recordings: 4/);
      await page.screenshot('miravell-companion');
    });
  });
}
