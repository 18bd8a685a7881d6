// Production records and documents from the real window `main`: the record
// commands for the account of the sign-in token files, and reports and
// label sheets saved and printed with the test save dialog of the e2e
// plugin and a desktop PDF viewer in the application's HOME that records
// what it is asked to open.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startApp, waitFor, type App } from '../../harness/harness.ts';
import { call, type Answer } from '../../harness/page.ts';
import { installPdfViewer } from '../../harness/peers.ts';

const payload = Buffer.from(JSON.stringify({ iss: 'https://id.kelvora.tech', sub: 'e2e-user' })).toString('base64url');

const report = {
  pageWidthMm: 210,
  pageHeightMm: 297,
  images: [],
  pages: [{ texts: [{ x: 20, baseline: 30, sizePt: 14, text: 'Протокол печати', gray: 0 }], rules: [[20, 35, 190, 35, 0.5, 0.3]], images: [] }],
};
const labels = { pageWidthMm: 100, pageHeightMm: 50, pages: [{ rects: [{ x: 5, y: 5, w: 10, h: 10 }], texts: [] }] };

describe('records and documents from window main', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-records-'));
  let app: App;
  let opened: string;
  let bus: Record<string, string> = {};
  let busPid = 0;

  before(async () => {
    // The sign-in plugin's keychain asks the Secret Service: an unlocked keyring
    // on a session bus of this test's own, whatever earlier tests left.
    const [address, pid] = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], {
      encoding: 'utf8',
    })
      .trim()
      .split('\n');
    busPid = Number(pid);
    bus = { DBUS_SESSION_BUS_ADDRESS: address };
    execFileSync('sh', ['-c', 'echo -n e2e | gnome-keyring-daemon --unlock --components=secrets'], {
      env: { ...process.env, ...bus, HOME: scratch, XDG_DATA_HOME: join(scratch, 'keyring') },
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    app = await startApp({
      env: bus,
      prepareHome: (home) => {
        opened = join(home, 'opened.txt');
        installPdfViewer(home, opened);
        const tokens = join(home, 'data/tech.kelvora.hub/auth');
        mkdirSync(tokens, { recursive: true });
        writeFileSync(join(tokens, 'access_token'), `eyJhbGciOiJub25lIn0.${payload}.sig`);
      },
    });
  });
  after(async () => {
    await app?.close();
    if (busPid) process.kill(busPid);
    rmSync(scratch, { recursive: true, force: true });
  });

  const viewed = (count: number) =>
    waitFor('the PDF viewer', () => {
      const lines = existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : [];
      return lines.length >= count ? lines : undefined;
    });

  test('saves, loads and exports a review of the signed-in account', async () => {
    const answers = await app.run<{
      empty: Answer;
      saved: Answer<{ revision: number }>;
      stale: Answer;
      fraction: Answer<string>;
      extra: Answer<string>;
      loaded: Answer<{ review: { note: string } }>;
      exported: Answer<{ schema: string }>;
      profile: Answer;
      list: Answer<unknown[]>;
    }>(`${call}
      const source = { kind: 'moonraker', printerId: 'p1', recordingId: 'timelapse/a.mp4', version: '42', title: 'A' };
      const review = { verdict: 'defect', duration: 60, defects: [{ start: 1, end: 2, kind: 'blob' }], note: 'шов', printerModel: '', material: 'PLA', camera: '' };
      return {
        empty: await call('miravell_labels_list', {}),
        saved: await call('miravell_labels_save', { source, review, expectedRevision: 0 }),
        stale: await call('miravell_labels_save', { source, review, expectedRevision: 0 }),
        fraction: await call('miravell_labels_save', { source, review, expectedRevision: 1.5 }),
        extra: await call('miravell_labels_save', { source, review: { ...review, mood: 1 }, expectedRevision: 1 }),
        loaded: await call('miravell_labels_load', { source }),
        exported: await call('miravell_labels_export', { source, expectedRevision: 1, consent: true }),
        profile: await call('miravell_labels_profile_save', { printerId: 'p1', profile: { printerModel: 'K1', camera: 'top' }, expectedRevision: 0 }),
        list: await call('miravell_labels_list', {}),
      };
    `);
    assert.deepEqual(answers.empty, { status: 200, json: [] });
    assert.equal(answers.saved.status, 200);
    assert.equal(answers.saved.json.revision, 1);
    assert.deepEqual(answers.stale, { status: 400, json: 'CONFLICT: annotation changed; reopen to load the saved version' });
    assert.equal(answers.fraction.status, 400);
    assert.match(answers.fraction.json, /expectedRevision/);
    assert.match(answers.extra.json, /unknown field `mood`/);
    assert.equal(answers.loaded.json.review.note, 'шов');
    assert.equal(answers.exported.json.schema, 'miravell.contribution.v1');
    assert.deepEqual(answers.profile.json, { schema: 1, profile: { printerModel: 'K1', camera: 'top', cameraPosition: null }, revision: 1 });
    assert.equal(answers.list.json.length, 1);
    const store = join(app.home, 'data/tech.kelvora.hub/miravell-labels');
    assert.equal(readdirSync(store).filter((name) => name.length === 64).length, 1);
  });

  test('saves a report and a label sheet where the dialog says and opens them', async () => {
    const target = join(app.home, 'Documents');
    mkdirSync(target, { recursive: true });
    const answers = await app.run<{ report: Answer; labels: Answer; cancelled: Answer; tooLong: Answer; unreadable: Answer<string> }>(
      `${call}
      const [report, labels, target] = args;
      const results = {};
      await call('plugin:e2e|save_answer', { path: target + '/report.pdf' });
      results.report = await call('save_print_report', { doc: report, suggestedName: 'job-7.PDF' });
      await call('plugin:e2e|save_answer', { path: target + '/labels.pdf' });
      results.labels = await call('save_label_sheet', { doc: labels, suggestedName: 'spools.pdf' });
      await call('plugin:e2e|save_answer', { path: null });
      results.cancelled = await call('save_print_report', { doc: report, suggestedName: 'job-8.pdf' });
      results.tooLong = await call('save_print_report', { doc: { ...report, pages: Array(11).fill(report.pages[0]) }, suggestedName: 'x.pdf' });
      results.unreadable = await call('save_print_report', { doc: { ...report, pageWidthMm: 'wide' }, suggestedName: 'x.pdf' });
      return results;
    `,
      report,
      labels,
      target,
    );
    assert.deepEqual(answers.report, { status: 200, json: join(target, 'report.pdf') });
    assert.deepEqual(answers.labels, { status: 200, json: join(target, 'labels.pdf') });
    assert.deepEqual(answers.cancelled, { status: 200, json: null });
    assert.deepEqual(answers.tooLong, { status: 400, json: 'A report has 1 to 10 pages, got 11' });
    assert.equal(answers.unreadable.status, 400);
    assert.match(answers.unreadable.json, /`doc`/);
    assert.equal(readFileSync(join(target, 'report.pdf')).subarray(0, 5).toString(), '%PDF-');
    assert.equal(readFileSync(join(target, 'labels.pdf')).subarray(0, 5).toString(), '%PDF-');
    const lines = await viewed(2);
    assert.deepEqual(lines.map((line) => (line.startsWith('file:') ? decodeURIComponent(new URL(line).pathname) : line)).sort(), [
      join(target, 'labels.pdf'),
      join(target, 'report.pdf'),
    ]);
    assert.match(app.output(), /PDF протокола печати: A report has 1 to 10 pages, got 11/);
  });

  test('prints through the viewer and keeps the newest print files', async () => {
    const answers = await app.run<Answer[]>(
      `${call}
      const [report] = args;
      const answers = [];
      for (let i = 0; i < 7; i++) {
        answers.push(await call('print_print_report', { doc: report }));
        await new Promise((r) => setTimeout(r, 5));
      }
      return answers;
    `,
      report,
    );
    assert.deepEqual(answers, Array(7).fill({ status: 200, json: null }));
    const folder = join(app.home, 'cache/tech.kelvora.hub');
    const files = readdirSync(folder).filter((name) => /^print-report-\d+-[0-9a-f]{16}\.pdf$/.test(name));
    assert.equal(files.length, 6); // five kept before the newest was written
    const lines = await viewed(2 + 7);
    assert.ok(lines.slice(2).every((line) => line.includes('/cache/tech.kelvora.hub/print-report-')));
  });
});
