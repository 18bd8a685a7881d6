// A printer's files tab over a folder of 1,500 files whose metadata and
// thumbnail reads the fake printer answers slowly: the tab reads the rows on
// screen four at a time, and a pause and an emergency stop sent from the page
// meanwhile reach the printer ahead of the reads the tab had queued. What
// overtook what is read from the fake's arrival log, never from a clock.
// Screenshots go to e2e/artifacts/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FileReads } from '../../../testing/peers/moonraker/fileReads.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { screenshot, startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';

const HOST = '127.0.38.2';
const RECORD = localRecord(HOST, 'Voron Folder');
const FILES = 1500;
const READS_AT_ONCE = 4;
const READ_DELAY_MS = 200;

describe('files tab under a slow folder', () => {
  let app: App;
  const printer = new FakePrinter({ host: HOST, mode: 'open' });
  const reads = printer.moonraker.fileReads;
  const log = () => reads.log;
  const metadataOf = (name: string) => `/server/files/metadata?filename=${encodeURIComponent(name)}`;
  const thumbnailOf = (name: string) => `/server/files/gcodes/${FileReads.thumbnailOf(name)}`;
  // A row whose read the tab gave up while the reads were held (its time-out and its one retry's,
  // which a slow machine can reach before the reads are released) keeps its icon until it is shown anew.
  const givenUp = (name: string) => [metadataOf(name), thumbnailOf(name)].some((path) => (reads.drops.get(path) ?? 0) >= 2);
  const arrivalOf = (method: string, path: string) => log().find((entry) => entry.method === method && entry.path === path);
  const until = <T>(expression: string, what: string) => printerWindow(app).until<T>(expression, what);

  /** Posts a command to the printer through the page's own fetch, as the page's Moonraker client does. */
  const command = (path: string) => app.run(`fetch(args[0], { method: 'POST' }).catch(() => {}); return null;`, `http://${HOST}:7125${path}`);

  /** Rows whose thumbnail box shows in the page's scrolling area (first scrolled to row `scrollTo`), and has no image yet unless `all`. */
  const onScreen = ({ all = false, scrollTo = -1 } = {}) =>
    app.run<string[]>(
      `if (args[1] >= 0) document.querySelectorAll('[data-testid="files-file-row"]')[args[1]].scrollIntoView({ block: 'center' });
       let area = document.querySelector('[data-testid="files-list"]');
       while (area.parentElement && !(/auto|scroll/.test(getComputedStyle(area).overflowY) && area.scrollHeight > area.clientHeight)) area = area.parentElement;
       const clip = area.getBoundingClientRect();
       const top = Math.max(clip.top, 0);
       const bottom = Math.min(clip.bottom, innerHeight);
       return [...document.querySelectorAll('[data-testid="files-file-row"]')]
         .filter((row) => {
           const box = row.firstElementChild.getBoundingClientRect();
           return box.bottom > top && box.top < bottom && (args[0] || !row.querySelector('img'));
         })
         .map((row) => row.dataset.filename);`,
      all,
      scrollTo,
    );
  const waitingOnScreen = () => onScreen();

  before(async () => {
    await unlockKeyring();
    await printer.start();
    const names = reads.fill(printer.moonraker.klipper, FILES);
    printer.moonraker.klipper.startPrint(names[0]!);
    printer.moonraker.announcements = [];
    reads.delayMs = READ_DELAY_MS;
    app = await startApp();
    await app.client.setWindowRect(null, null, 1400, 1080);
  });

  after(async () => {
    await app?.close();
    await printer.stop();
  });

  test('a pause and an emergency stop overtake the queued reads, and the tab keeps to four reads at once', async () => {
    await printerWindow(app).boot([RECORD], `/printer/${RECORD.id}/files`);
    await until(`document.querySelectorAll('[data-testid="files-file-row"]').length === ${FILES}`, 'all rows listed');
    // The first reads are answered: the tab is loading. From now on no read is answered.
    await waitFor('a read answered', () => (log().filter((entry) => entry.read).length > reads.readsInFlight ? true : undefined));
    reads.holdReads();
    await waitFor('every read of the tab held', () => (reads.readsInFlight >= READS_AT_ONCE ? true : undefined));
    const waiting = await waitingOnScreen();
    const sent = log().length;

    await command('/printer/print/pause');
    await waitFor(
      'pause at the printer',
      () => arrivalOf('POST', '/printer/print/pause'),
      undefined,
      () => `${reads.readsInFlight} reads held; arrivals: ${log().length}`,
    );
    await command('/printer/emergency_stop');
    const stop = await waitFor('emergency stop at the printer', () => arrivalOf('POST', '/printer/emergency_stop'));
    const pause = arrivalOf('POST', '/printer/print/pause')!;
    assert.ok(pause.readsInFlight > 0 && stop.readsInFlight > 0, 'the commands waited for the held reads');
    // Rows the tab was to read before the commands were sent, whose reads had not reached the printer then.
    const queued = waiting.filter((name) => !log().some((entry) => entry.path === metadataOf(name) && entry.seq < sent));
    assert.ok(queued.length > 0, `no read was queued in the tab when the commands went out (rows waiting: ${waiting.join(', ')})`);
    // Only a held read given up by the tab (after two 5 s time-outs) would free a slot for a queued one meanwhile.
    const first = queued.filter((name) => log().some((entry) => entry.path === metadataOf(name) && entry.seq < stop.seq));
    assert.deepEqual(first, [], `reads queued before the commands reached the printer first (held reads given up meanwhile: ${reads.dropped})`);
    const atMostFour = () => assert.ok(reads.peakReads <= READS_AT_ONCE, `the tab had ${reads.peakReads} reads in flight at once`);
    atMostFour();

    reads.releaseReads();
    // The stop's banner moves the list down, and rows it pushes off the screen are not read: the others are, after the commands.
    await waitFor(
      'thumbnails on screen',
      async () => ((await waitingOnScreen()).every(givenUp) ? true : undefined),
      undefined,
      async () => `still waiting: ${(await waitingOnScreen()).filter((name) => !givenUp(name))}`,
    );
    const overtaken = queued.map((name) => arrivalOf('GET', metadataOf(name))).filter((read) => read !== undefined);
    assert.ok(overtaken.length > 0, 'no queued row was read after the commands');
    await screenshot(app, 'files-slow-folder', 600);

    // Further down the list, the rows that come on screen are read the same way.
    const middle = await onScreen({ all: true, scrollTo: FILES / 2 });
    await waitFor(
      'their thumbnails',
      async () => ((await waitingOnScreen()).length === 0 ? true : undefined),
      undefined,
      async () => `still waiting: ${await waitingOnScreen()}`,
    );
    assert.ok(middle.length > 0 && middle.every((name) => arrivalOf('GET', metadataOf(name))), 'a row of the middle was not read');
    atMostFour();
  });
});
