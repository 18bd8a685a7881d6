// Recordings, print reports and labelling from the real window, signed in,
// against a fake printer whose companion serves recordings behind a paired
// token (127.0.39.2) and one whose companion this computer is not paired
// with, so that it is reached directly on 7125 (127.0.39.3). Media
// are made here with ffmpeg; saves answer through the e2e save dialog and
// printing through a PDF viewer that records what it opens.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startIdp, type Idp } from '../../../testing/peers/idp/idp.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { ELEMENT_KEY, elementOf, screenshot, startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { call, notesRead } from '../../harness/page.ts';
import { installPdfViewer, makeTls } from '../../harness/peers.ts';
import { printerWindow } from '../../harness/printerWindow.ts';
import { videoElement, videoPlays } from '../../harness/video.ts';
import { shownText } from '../../harness/screen.ts';

const CLIENT_ID = 'Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz';
const PAIRED = 'pair-e2e-token';
const NOW = Math.floor(Date.now() / 1000);

// Both printers run the companion; its card shows the recordings tab.
const record = (host: string, name: string) => ({
  source: 'local',
  id: `local:0000039${host.split('.').pop()}-2b3d-4c5e-8f90-1a2b3c4d5e6f`,
  name,
  host,
  port: null,
  addedAt: '2026-01-01T10:00:00.000Z',
  catalogModelKey: null,
  daemon: { version: '1.4.0', features: ['pairing'], checkedAt: '2026-01-01T10:00:00.000Z' },
});

function ffmpeg(args: string[]): void {
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args]);
}

function gcodeOfLayers(layers: number): string {
  const lines = ['G90', 'M82'];
  for (let layer = 1; layer <= layers; layer += 1) {
    const e = (step: number) => `E${((layer - 1) * 4 + step).toFixed(1)}`;
    lines.push(`G1 Z${(layer * 0.2).toFixed(2)} F600`, 'G0 X20 Y20', `G1 X80 Y20 ${e(1)}`, `G1 X80 Y80 ${e(2)}`, `G1 X20 Y80 ${e(3)}`, `G1 X20 Y20 ${e(4)}`);
  }
  return lines.join('\n');
}

const job = (id: string, filename: string, status: string, printDuration: number, estimated: number, end: number) => ({
  job_id: id,
  filename,
  status,
  start_time: end - printDuration - 60,
  end_time: end,
  print_duration: printDuration,
  total_duration: printDuration + 60,
  filament_used: 5230,
  exists: true,
  metadata: {
    estimated_time: estimated,
    filament_total: 8000,
    filament_weight_total: 24,
    layer_height: 0.2,
    first_layer_height: 0.2,
    object_height: 40,
    nozzle_diameter: 0.4,
    layer_count: 200,
    first_layer_extr_temp: 220,
    first_layer_bed_temp: 60,
    slicer: 'OrcaSlicer',
    slicer_version: '2.1.1',
    filament_type: 'PETG',
    filament_name: 'Generic PETG',
    thumbnails: [],
  },
});

describe('recordings, reports and labels', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-recordings-'));
  const media = join(scratch, 'media');
  const paired = new FakePrinter({ host: '127.0.39.2', mode: 'open', companionTokens: [PAIRED] });
  const direct = new FakePrinter({ host: '127.0.39.3', mode: 'open', companionTokens: [] });
  const printers = [record('127.0.39.2', 'Voron Records'), record('127.0.39.3', 'Voron Direct')];
  let idp: Idp;
  let app: App;
  let opened: string;
  const video = join(media, 'timelapse_cube_20260101_1000.mp4');
  const webm = join(media, 'clip.webm');

  const shown = (testId: string, pattern?: RegExp, timeoutMs?: number) => shownText(app, testId, timeoutMs, pattern);

  // The player's state and the panel's text, for an element that does not come.
  const playerReport = async () =>
    (
      await app.run<string>(
        `const video = document.querySelector('[data-testid=player-video]');
         const player = video ? JSON.stringify({ readyState: video.readyState, error: video.error?.code ?? null, duration: video.duration, width: video.videoWidth,
           overlay: document.querySelector('[data-testid=frame-overlay]')?.getBoundingClientRect() ?? null }) : document.querySelector('[data-testid=player-message]')?.innerText ?? '';
         return player + '\\n' + (document.querySelector('[data-testid=annotation-panel]') ?? document.querySelector('[role=dialog]') ?? document.body).innerText;`,
      )
    ).slice(0, 1500);

  async function element(css: string): Promise<string> {
    await waitFor(css, async () => ((await app.run<boolean>(`return !!document.querySelector(args[0]);`, css)) ? true : undefined), 20_000, playerReport);
    return elementOf(app.client, css);
  }
  const click = async (css: string) => {
    await element(css);
    await app.click(css);
  };
  // Clicks from the page: a history row may still move down while the tab's figures come in, a dialog still zoom in.
  const activate = async (css: string) => {
    await element(css);
    await app.run(`document.querySelector(args[0]).click();`, css);
  };
  const clickText = (label: string | RegExp, scope = 'button') =>
    waitFor(`${label} in ${scope}`, async () =>
      (await app.run<boolean>(
        `const wanted = args[1];
         const match = (text) => typeof wanted === 'string' ? text.trim() === wanted : new RegExp(wanted).test(text);
         const node = [...document.querySelectorAll(args[0])].find((n) => match(n.textContent ?? ''));
         node?.click();
         return !!node;`,
        scope,
        typeof label === 'string' ? label : label.source,
      ))
        ? true
        : undefined,
    );
  const shot = (name: string) => screenshot(app, name, 700);
  async function reloadAt(path: string): Promise<void> {
    await app.reload(`history.replaceState(null, '', '#' + args[0]);`, path);
  }
  const typeInto = (css: string, value: string) => printerWindow(app).type(css, value);
  async function drag(css: string, fromX: number, toX: number): Promise<void> {
    const origin = { [ELEMENT_KEY]: await element(css) };
    await app.client.performActions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin, x: fromX, y: 10 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', duration: 200, origin, x: toX, y: 10 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await app.client.releaseActions();
  }
  // Hands a file to the page's file chooser as a user's choice would.
  async function chooseFile(path: string): Promise<void> {
    await element('[data-testid="file-input"]');
    await app.run(
      `const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
       const input = document.querySelector('[data-testid="file-input"]');
       const files = new DataTransfer();
       files.items.add(new File([bytes], args[1], { type: 'video/webm' }));
       input.files = files.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));`,
      readFileSync(path).toString('base64'),
      path.split('/').pop(),
    );
  }
  const storeFiles = () => {
    const root = join(app.home, 'data/tech.kelvora.hub/miravell-labels');
    const found: string[] = [];
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        if (entry.isDirectory()) walk(join(dir, entry.name));
        else found.push(join(dir, entry.name));
      }
    };
    if (existsSync(root)) walk(root);
    return found;
  };

  before(async () => {
    mkdirSync(media, { recursive: true });
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=10', '-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', video]);
    ffmpeg(['-i', video, '-frames:v', '1', join(media, 'timelapse_cube_20260101_1000.jpg')]);
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=10', '-t', '3', '-c:v', 'libvpx-vp9', '-b:v', '200k', webm]);
    ffmpeg(['-f', 'lavfi', '-i', 'color=c=orange:size=160x90', '-frames:v', '1', join(media, 'poster.png')]);

    const lapse = paired.moonraker.timelapse;
    lapse.installed = false;
    lapse.put('timelapse_cube_20260101_1000.mp4', readFileSync(video), NOW - 500);
    lapse.put('timelapse_cube_20260101_1000.jpg', readFileSync(join(media, 'timelapse_cube_20260101_1000.jpg')), NOW - 500);
    lapse.put('timelapse_lid_20260101_0900.png', readFileSync(join(media, 'poster.png')), NOW - 9000);
    const k = paired.moonraker.klipper;
    k.putFile('gcodes', 'gear.gcode', gcodeOfLayers(200));
    k.history = [job('000043', 'gear.gcode', 'cancelled', 1800, 3600, NOW - 9000 - 30), job('000042', 'cube.gcode', 'completed', 5460, 5400, NOW - 600)];
    paired.recordings.items = [
      {
        id: 'rec-ready',
        started_ms: (NOW - 3600) * 1000,
        timelapse_bytes: readFileSync(video).length,
        outcome: 'complete',
        gcode_filename: 'bracket_PLA.gcode',
        cooling_cut: { by: 'skip', step: 2, bed_temp: 48.6, bed_target: 50 },
      },
      { id: 'rec-live', started_ms: (NOW - 60) * 1000, outcome: 'recording', gcode_filename: 'lid.gcode' },
      { id: 'rec-error', started_ms: (NOW - 7200) * 1000, outcome: 'error', frames: 12, gcode_filename: 'hinge.gcode' },
    ];
    paired.recordings.videos.set('rec-ready', readFileSync(video));
    await Promise.all([paired.start(), direct.start()]);

    await unlockKeyring();
    const tls = makeTls(scratch);
    idp = await startIdp({ clientId: CLIENT_ID, key: readFileSync(tls.key), cert: readFileSync(tls.cert), ca: readFileSync(tls.caFile) });
    idp.users.set('ann', { username: 'ann', password: 'pw-ann-Secret1', email: 'ann@example.com', name: 'Ann' });
    app = await startApp({
      env: { KELVORA_TEST_HOSTS: `id=${idp.origin};ca=${tls.caFile}` },
      prepareHome: (home) => {
        opened = join(home, 'opened.txt');
        installPdfViewer(home, opened);
      },
    });
    await app.run(
      `${call}
      await ok('plugin:auth|login_native', { username: 'ann', password: 'pw-ann-Secret1' });
      await ok('plugin:auth|save_paired_token', { printerId: args[0], token: args[1] });
      localStorage.setItem('kelvora:local-printers', args[2]);
      localStorage.setItem('kelvorahub_language', 'en');`,
      printers[0]!.id,
      PAIRED,
      JSON.stringify(printers),
    );
    await app.run(notesRead);
  });
  after(async () => {
    await app?.close();
    await idp?.close();
    await Promise.all([paired.stop(), direct.stop()]);
    rmSync(scratch, { recursive: true, force: true });
  });

  const sidebarTabs = () => app.run<string[]>(`return [...document.querySelectorAll('[data-printer-tab]')].map((node) => node.dataset.printerTab);`);

  test('timelapse tab: hidden without the plugin, not installed, check again, settings, render and pairing', async () => {
    // Without the plugin's component the tab is hidden, and its address shows the dashboard.
    const lapse = paired.moonraker.timelapse;
    lapse.installed = false;
    await reloadAt(`/printer/${printers[0]!.id}/timelapse`);
    await element('[data-testid="tab-panel"][data-tab="dashboard"]');
    assert.ok((await sidebarTabs()).includes('history'));
    assert.ok(!(await sidebarTabs()).includes('timelapse'));

    // With the plugin the tab is offered; when the plugin goes while the page is open,
    // the tab says so and finds it again after it is installed.
    lapse.installed = true;
    await reloadAt(`/printer/${printers[0]!.id}`);
    // Spoolman (no component) leaves once the components are known.
    await waitFor('the timelapse tab', async () => {
      const tabs = await sidebarTabs();
      return tabs.includes('timelapse') && !tabs.includes('spoolman') ? true : undefined;
    });
    lapse.installed = false;
    await click('[data-printer-tab="timelapse"]');
    await shown('timelapse-not-installed', /Timelapse plugin is not installed/);
    await shot('timelapse-not-installed');
    paired.moonraker.timelapse.installed = true;
    await click('[data-testid="timelapse-check-again"]');
    await shown('timelapse-tab', /timelapse_cube_20260101_1000\.mp4/);
    const cube = await shown('timelapse-tab', /cube\.gcode · /);
    assert.match(cube, /Render did not finish — preview only/);
    await waitFor('previews', async () => ((await app.run<number>(`return document.querySelectorAll('[data-testid="timelapse-preview"]').length;`)) === 2 ? true : undefined));
    assert.ok(paired.moonraker.timelapse.peakInFlight <= 3);
    await shot('timelapse-tab');

    paired.moonraker.timelapse.failSettingsPost = true;
    await click('[data-testid="timelapse-settings"]');
    await click('[data-testid="timelapse-toggle"]');
    await shown('timelapse-error', /HTTP 500/);
    assert.match(await shown('timelapse-enabled'), /On/);
    paired.moonraker.timelapse.failSettingsPost = false;

    const from = paired.moonraker.calls.length;
    await click('[data-testid="timelapse-render"]');
    const render = await waitFor('render call', () => paired.moonraker.calls.slice(from).find((c) => c.path === '/machine/timelapse/render'));
    const list = await waitFor('list read again', () => paired.moonraker.calls.slice(from).find((c) => c.path === '/server/files/list?root=timelapse'), 15_000);
    // The fake's own clock: the list is read again 5 s after the render was asked, not before.
    assert.ok(list.at - render.at >= 4900, `the list was read again ${list.at - render.at} ms after the render`);
  });

  test('the dashboard timelapse widget lists the videos without the header card', async () => {
    paired.moonraker.timelapse.installed = true;
    const layoutKey = `dashboard-layout:v1:${printers[0]!.id}`;
    await app.run(`localStorage.setItem(args[0], args[1]);`, layoutKey, JSON.stringify({ version: 1, tiles: [{ widgetId: 'timelapse', w: 12, h: 8 }] }));
    await reloadAt(`/printer/${printers[0]!.id}`);
    await shown('timelapse-tab', /timelapse_cube_20260101_1000\.mp4/);
    assert.equal(await app.run<boolean>(`return !!document.querySelector('[data-testid="dashboard-grid"] [data-testid="timelapse-tab"]');`), true);
    assert.equal(await app.run<boolean>(`return !!document.querySelector('[data-testid="timelapse-render"]');`), false);
    await shot('dashboard-timelapse-widget');
    await app.run(`localStorage.removeItem(args[0]);`, layoutKey);
  });

  test('plays the H.264 video, downloads it byte-exact and labels it', async () => {
    paired.moonraker.timelapse.installed = true;
    await reloadAt(`/printer/${printers[0]!.id}/timelapse`);
    await click('[data-testid="timelapse-row"][data-base="timelapse_cube_20260101_1000"]');
    await shown('video-player');
    await videoPlays(app);
    assert.ok(
      paired.moonraker.calls.some((c) => c.path.startsWith('/server/files/timelapse/timelapse_cube_20260101_1000.')),
      'the video is read from the printer',
    );
    // WebDriver's snapshot paints a playing video black; a paused one shows its frame and controls.
    await app.run(`${videoElement} v.pause(); return null;`);
    await shot('player');

    const saved = join(app.home, 'video-copy.mp4');
    await app.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, saved);
    await click('[data-testid="video-player"] [data-testid="download-video"]');
    await waitFor('downloaded', () => (existsSync(saved) && readFileSync(saved).equals(readFileSync(video)) ? true : undefined), 15_000);

    await click('[data-testid="annotate-toggle"]');
    await element('[data-testid="annotation-panel"][data-loaded="true"]');
    await shown('annotation-panel', /Recording labels/);
    await click('[data-testid="verdict-defect"]');
    await drag('[data-testid="timeline-lanes"]', -200, 100);
    await shown('defect-1');
    await app.run(
      `const select = document.querySelector('[data-testid="defect-kind-1"]');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'stringing');
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    const interval = await shown('defect-interval-1');
    const [start] = interval.split(' → ').map(Number);
    await app.run(
      `const v = document.querySelector('[data-testid="player-video"]');
       v.pause();
       const seeked = new Promise((resolve) => v.addEventListener('seeked', resolve, { once: true }));
       v.currentTime = args[0] + 0.2;
       await seeked;
       return null;`,
      start,
    );
    await click('[data-testid="frame-pick"]');
    await shown('defect-point-1', /Point at/);
    await shot('annotation-panel');
    await click('[data-testid="annotation-save"]');
    await shown('annotation-status', /Saved on this device/);
    assert.ok(
      storeFiles().some((file) => /miravell-labels\/.+\.json$/.test(file)),
      storeFiles().join('\n'),
    );
    await click('[data-testid="player-close"]');
    await shown('timelapse-tab', /Defect/);
  });

  test('restores a draft after a reload and reports a conflicting save', async () => {
    await click('[data-testid="timelapse-row"][data-base="timelapse_cube_20260101_1000"]');
    await click('[data-testid="annotate-toggle"]');
    await element('[data-testid="annotation-panel"][data-loaded="true"]');
    await shown('annotation-dirty', /Stored on this device/);
    await typeInto('[data-testid="annotation-note"]', 'seam on the left');
    await shown('annotation-dirty', /Unsaved changes/);
    await reloadAt(`/printer/${printers[0]!.id}/timelapse`);
    await click('[data-testid="timelapse-row"][data-base="timelapse_cube_20260101_1000"]');
    await click('[data-testid="annotate-toggle"]');
    await element('[data-testid="annotation-panel"][data-loaded="true"]');
    await shown('annotation-dirty', /Unsaved changes/);
    assert.equal(await app.run<string>(`return document.querySelector('[data-testid="annotation-note"]').value;`), 'seam on the left');

    const behind = await app.run<{ revision: number }>(`${call}
      const [list] = (await ok('miravell_labels_list', {}));
      return await ok('miravell_labels_save', { source: list.source, review: { ...list.review, note: 'from elsewhere' }, expectedRevision: list.revision });`);
    assert.equal(behind.revision, 2);
    await click('[data-testid="annotation-save"]');
    await shown('annotation-error', /The annotation changed in another window/);
    await shot('annotation-conflict');
  });

  test('exports a contribution of the saved label', async () => {
    await reloadAt(`/printer/${printers[0]!.id}/timelapse`);
    await app.run(`for (const key of Object.keys(localStorage)) if (key.startsWith('miravell-label-draft:')) localStorage.removeItem(key);`);
    await click('[data-testid="timelapse-row"][data-base="timelapse_cube_20260101_1000"]');
    await click('[data-testid="annotate-toggle"]');
    await element('[data-testid="annotation-panel"][data-loaded="true"]');
    await shown('annotation-dirty', /Stored on this device/);
    await click('[data-testid="annotation-consent"]');
    // The focused consent box keeps the digits, Delete and Backspace from the
    // label: any of them acting would clear the consent and block the export.
    await app.run(`document.querySelector('[data-testid="annotation-consent"]').focus();`);
    const DELETE = '\uE017';
    const BACKSPACE = '\uE003';
    await app.client.performActions([
      {
        type: 'key',
        id: 'keyboard',
        actions: ['3', '1', DELETE, BACKSPACE].flatMap((value) => [
          { type: 'keyDown', value },
          { type: 'keyUp', value },
        ]),
      },
    ]);
    await app.client.releaseActions();
    assert.equal(await app.run<string>(`return document.querySelector('[data-testid="verdict-defect"]').getAttribute('aria-pressed');`), 'true');
    await shown('annotation-dirty', /Stored on this device/);
    const target = join(app.home, 'contribution.json');
    await app.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, target);
    await click('[data-testid="annotation-export"]');
    await shown('annotation-status', /Annotation exported/);
    assert.equal(JSON.parse(readFileSync(target, 'utf8')).schema, 'miravell.contribution.v1');
    await click('[data-testid="player-close"]');
  });

  test('job details show the stop layer; the report is saved and printed', async () => {
    await reloadAt(`/printer/${printers[0]!.id}/history`);
    await activate('[data-testid="history-row"][data-job="000043"]');
    await shown('job-details', /Cancelled/);
    await shown('job-progress', /50\.0%/);
    await shot('job-details');
    await activate('[data-testid="show-layers"]');
    await shown('layer-count', /100 \/ 200/);
    assert.equal(await app.run<string>(`return document.querySelector('[data-testid="layer-canvas"]').dataset.stop;`), '100');
    await shot('job-layers');

    await activate('[data-testid="report-button"]');
    await shown('report-dialog', /Print report/);
    await typeInto('[data-testid="report-executor"]', 'Kelvora Works');
    await typeInto('[data-testid="report-partName"]', 'Gear housing');
    await typeInto('[data-testid="report-quantity"]', '12');
    // The saved PDF is the previewed document: it must show every field typed.
    await waitFor('the preview with the typed fields', async () => {
      const text = await app.run<string>(`return document.querySelector('[data-testid="report-page"]')?.textContent ?? '';`);
      return /Gear housing/.test(text) && /12\s*pcs/.test(text) ? true : undefined;
    });
    await shot('report-dialog');
    const pdf = join(app.home, 'report.pdf');
    await app.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, pdf);
    await click('[data-testid="report-save"]');
    await shown('report-status', /PDF saved/);
    assert.match(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }), /Page size:\s+595\.\d+ x 841\.\d+ pts \(A4\)[\s\S]*|Pages:\s+1/);
    const english = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    assert.match(english, /Print report No\. 000043/);
    assert.match(english, /Gear housing/);
    assert.match(english, /12 pcs/);
    assert.match(english, /Stopped at ≈ 50 % by time/);

    await click('[data-testid="report-lang-ru"]');
    await shown('report-dialog', /Print report/);
    await shot('report-dialog-ru');
    const russian = join(app.home, 'report-ru.pdf');
    await app.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, russian);
    await click('[data-testid="report-save"]');
    await waitFor('russian pdf', () => (existsSync(russian) ? true : undefined));
    assert.match(execFileSync('pdftotext', [russian, '-'], { encoding: 'utf8' }), /Протокол печати № 000043/);

    // The save may still be finishing after its file appears.
    await waitFor('print enabled', async () => ((await app.run<boolean>(`return document.querySelector('[data-testid="report-print"]')?.disabled === false;`)) ? true : undefined));
    await click('[data-testid="report-print"]');
    const viewed = await waitFor(
      'the PDF viewer',
      () =>
        existsSync(opened)
          ? readFileSync(opened, 'utf8')
              .split('\n')
              .find((line) => line.includes('print-report-'))
          : undefined,
      15_000,
    );
    assert.match(viewed, /cache\/tech\.kelvora\.hub\/print-report-\d+-[0-9a-f]{16}\.pdf$/);
  });

  test('report figure shows the paired timelapse photo', async () => {
    await reloadAt(`/printer/${printers[0]!.id}/history`);
    await activate('[data-testid="history-row"][data-job="000042"]');
    await activate('[data-testid="report-button"]');
    await shown('report-dialog');
    await waitFor('figure', async () => ((await app.run<number>(`return document.querySelectorAll('[data-testid="report-page"] image').length;`)) > 0 ? true : undefined), 15_000);
    const pdf = join(app.home, 'report-photo.pdf');
    await app.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, pdf);
    await click('[data-testid="report-save"]');
    await shown('report-status', /PDF saved/);
    const ppm = execFileSync('pdftoppm', ['-r', '20', '-x', '20', '-y', '40', '-W', '120', '-H', '40', '-gray', pdf], { maxBuffer: 1 << 24 });
    const pixels = ppm.subarray(ppm.length - 120 * 40);
    assert.ok(
      pixels.some((value) => value < 200),
      'the figure box is not white',
    );
  });

  // On loopback the page never sends the paired token to the companion, so
  // both printers are reached on 7125, where no recordings are kept.
  test('recordings tab of a printer reached directly on 7125', async () => {
    await reloadAt(`/printer/${printers[1]!.id}/recordings`);
    await shown('recordings-state', /This printer keeps no recordings/);
    await shot('recordings-tab');
  });

  test('deleting a video leaves its preview as a recording without video', async () => {
    await reloadAt(`/printer/${printers[0]!.id}/timelapse`);
    await click('[data-testid="timelapse-row"][data-base="timelapse_cube_20260101_1000"] [data-testid="timelapse-delete"]');
    await clickText('Delete', '[role=alertdialog] button');
    await waitFor('video gone', () => (paired.moonraker.timelapse.files.has('timelapse_cube_20260101_1000.mp4') ? undefined : true));
    const row = await waitFor('preview row', async () => {
      const text = await app.run<string>(`return document.querySelector('[data-testid="timelapse-row"][data-base="timelapse_cube_20260101_1000"]')?.innerText ?? '';`);
      return /\.jpg/.test(text) ? text : undefined;
    });
    assert.doesNotMatch(row, /timelapse_cube_20260101_1000\.mp4/);
  });

  test('the MiraVell page labels a local WebM and finds its label again', async () => {
    await reloadAt('/miravell');
    await shown('miravell-page', /My annotations/);
    await chooseFile(webm);
    await shown('video-player');
    await click('[data-testid="annotate-toggle"]');
    await element('[data-testid="annotation-panel"][data-loaded="true"]');
    await shown('annotation-dirty', /Stored on this device/);
    await click('[data-testid="verdict-clean"]');
    await waitFor('duration', async () => ((await app.run<number>(`return document.querySelector('[data-testid="player-video"]')?.duration ?? 0;`)) > 0 ? true : undefined));
    await click('[data-testid="annotation-save"]');
    await shown('annotation-status', /Saved on this device/);
    await click('[data-testid="player-close"]');
    await shown('saved-labels', /clip\.webm/);
    await chooseFile(webm);
    await click('[data-testid="annotate-toggle"]');
    await element('[data-testid="annotation-panel"][data-loaded="true"]');
    await waitFor('label found again', async () =>
      (await app.run<string>(`return document.querySelector('[data-testid="verdict-clean"]')?.getAttribute('aria-pressed') ?? '';`)) === 'true' ? true : undefined,
    );
    await click('[data-testid="player-close"]');
    await shot('miravell-page');
  });
});
