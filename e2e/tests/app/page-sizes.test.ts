// Every page of the window at the default size (1360 × 860) and at
// 1920 × 1080, signed in at the fakes with printers in mixed states on
// 127.0.102.x: a screenshot of each in e2e/artifacts/ (page-<width>-<name>),
// and on the workshop home and the printer page a bounding-box check that no
// header sits under the title strip, nothing scrolls under the printer page's
// sticky header, and no panel covers another.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { screenshot, startApp, waitFor, type App } from '../../harness/harness.ts';
import { makeGcode } from '../../bench/gcodeBenchText.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { pageState, press, shows, startSignInPeers } from '../../harness/screen.ts';
import { mixedFleet, pressKey, settled } from '../../harness/workshopPage.ts';
import { pageOf } from '../../harness/fleetPage.ts';

const SIZES = [
  [1360, 860],
  [1920, 1080],
] as const;

// The local printers are linked to hub devices 101 to 104, so production counts them.
const linked = (host: string, name: string, hubDeviceId: number) => localRecord(host, name, { port: 7125, hubDeviceId, channel: 'lan', hubAccountSub: 'ann' });
const PRINTERS = [
  linked('127.0.102.2', 'Voron Printing', 101),
  linked('127.0.102.3', 'Prusa Awaiting', 102),
  linked('127.0.102.4', 'Ender Paused', 103),
  linked('127.0.102.5', 'Broken MCU', 104),
];
const [PRINTING, , , BROKEN] = PRINTERS.map((p) => p.id) as [string, string, string, string];
const PRINTER_TABS = ['files', 'jobs', 'webcam', 'viewer', 'bedmesh', 'console', 'config', 'history', 'system', 'settings'];

/**
 * What is wrong with the frame's layout at the scroll position the page has:
 * the routed page under the title strip, a page control under the window
 * buttons, and by kind the workshop home's and the printer page's own rules.
 */
const layoutScript = `
  const [kind] = args;
  const problems = [];
  const box = (node) => { const r = node.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
  const shown = (node) => {
    if (!node) return false;
    const r = node.getBoundingClientRect();
    const style = getComputedStyle(node);
    return r.width > 0 && r.height > 0 && style.visibility !== 'hidden' && Number(style.opacity) > 0.01 && r.right > 0 && r.left < innerWidth && r.bottom > 0 && r.top < innerHeight;
  };
  const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
  const name = (b) => b.name + ' ' + JSON.stringify([Math.round(b.left), Math.round(b.top), Math.round(b.right), Math.round(b.bottom)]);
  const strip = box(document.querySelector('[data-drag-region]'));
  const controls = box(document.querySelector('[data-window-control]').parentElement);
  const scroller = document.querySelector('#main-content > div:last-child');
  const frame = box(scroller);

  // The page scrolls beneath the title strip and the window buttons, never under them.
  if (frame.top < Math.max(strip.bottom, controls.bottom)) problems.push('the page scrolls under the title strip or the window buttons from ' + frame.top);
  // A control of the page never lies under the window buttons.
  for (const node of scroller.querySelectorAll('button, a[href], input, select, textarea, [role=tab]')) {
    if (!shown(node)) continue;
    const b = box(node);
    // Scrolled out of the frame, the frame clips it.
    if (b.bottom <= frame.top || b.top >= frame.bottom) continue;
    if (meet(b, controls)) problems.push('"' + (node.innerText || node.getAttribute('aria-label') || node.tagName).trim().slice(0, 40) + '" under the window buttons');
  }
  // Panels that must not cover one another.
  const panels = [];
  const panel = (label, node) => {
    if (shown(node)) panels.push({ name: label, ...box(node) });
  };
  const overlaps = () => {
    for (let i = 0; i < panels.length; i++)
      for (let j = i + 1; j < panels.length; j++) if (meet(panels[i], panels[j])) problems.push(name(panels[i]) + ' overlaps ' + name(panels[j]));
  };

  if (kind === 'workshop') {
    const home = document.querySelector('[data-testid=workshop-home]');
    if (scroller.scrollHeight > scroller.clientHeight) problems.push('the frame scrolls by ' + (scroller.scrollHeight - scroller.clientHeight) + ' px');
    const page = box(home);
    if (page.top < strip.bottom) problems.push('the workshop home starts under the title strip at ' + page.top);
    if (page.bottom > frame.bottom) problems.push('the workshop home ends below the frame at ' + page.bottom);
    const header = home.querySelector(':scope > header');
    if (box(header).top < strip.bottom) problems.push('the header sits under the title strip at ' + box(header).top);
    panel('title', header.firstElementChild);
    panel('header controls', header.lastElementChild);
    panel('window buttons', document.querySelector('[data-window-control]').parentElement);
    const notices = home.querySelector('[data-testid=workshop-notices]');
    for (const node of [...notices.firstElementChild.children, ...notices.querySelectorAll(':scope > [role=alert]')]) panel('notice "' + node.innerText.split('\\n')[0] + '"', node);
    panel('today', home.querySelector('[data-testid=today-panel]'));
    panel('look switch', home.querySelector('[data-testid=look-switch]'));
    panel('dock', home.querySelector('[data-testid=printer-dock]'));
    panel('action search', home.querySelector('[data-menu-search]'));
    panel('camera peek', home.querySelector('[data-testid=camera-peek]'));
    // Tags of one row of printers stand side by side; nearer rows may cover farther ones.
    const tags = [...home.querySelectorAll('[data-testid^=workshop-tag-]')].filter(shown);
    for (let i = 0; i < tags.length; i++)
      for (let j = i + 1; j < tags.length; j++)
        if (tags[i].style.zIndex === tags[j].style.zIndex && meet(box(tags[i]), box(tags[j])))
          problems.push('the ' + tags[i].dataset.density + ' tags of ' + tags[i].getAttribute('aria-label') + ' and ' + tags[j].getAttribute('aria-label') + ' overlap');
    for (const node of home.querySelectorAll('[data-menu-search], [data-testid=camera-peek], [data-testid=printer-dock], [data-testid=today-panel], [data-testid=look-switch]')) {
      if (!shown(node)) continue;
      const b = box(node);
      if (b.top < page.top || b.bottom > page.bottom || b.left < page.left || b.right > page.right)
        problems.push((node.dataset.testid ?? 'action search') + ' runs off the page: ' + JSON.stringify(b));
    }
    overlaps();
  }

  if (kind === 'printer') {
    const header = document.querySelector('[data-testid=printer-page] > header');
    // The dashboard's tiles, without their drag handles and remove buttons.
    const tiles = () => document.querySelectorAll('[data-testid=tab-panel] [data-testid^=tile-]:not([data-testid^=tile-drag]):not([data-testid^=tile-remove]):not([data-testid$=-handle])');
    const title = document.querySelector('[data-testid=printer-name]');
    if (box(title).top < strip.bottom) problems.push('the printer name sits under the title strip at ' + box(title).top);
    const head = box(header);
    // Scrolled, the header covers everything above its contents up to the frame's top edge.
    if (scroller.scrollTop > 0 && head.top > frame.top + 0.5)
      problems.push('page content shows for ' + Math.round(head.top - frame.top) + ' px above the sticky header');
    for (const node of tiles()) panel(node.dataset.testid, node);
    const banners = [...document.querySelectorAll('[data-testid=printer-page] > :not(header)')].filter((n) => n.getAttribute('role') !== 'tabpanel');
    for (const node of banners) panel('banner ' + (node.dataset.testid ?? node.tagName), node);
    overlaps();
    // Nothing of the page pokes out of a tile.
    for (const node of tiles()) {
      const card = node.firstElementChild;
      if (card && card.scrollHeight > card.clientHeight + 2 && getComputedStyle(card).overflowY === 'visible')
        problems.push(node.dataset.testid + ' spills ' + (card.scrollHeight - card.clientHeight) + ' px out of its tile');
    }
  }
  return problems;
`;

describe('every page at 1360 × 860 and 1920 × 1080', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-page-sizes-'));
  const { printing, fakes } = mixedFleet('127.0.102');
  let peers: SignInFakes;
  let app: App;
  let partId = '';

  before(async () => {
    peers = await startSignInPeers(scratch);
    // A company account: the workshop reads production data and the rack.
    peers.idp.users.get('ann')!.groups = ['company:7'];
    const { production: p, filament: f, devices } = peers.hub;
    // One hub printer too: without the VPN it asks for it in a banner.
    devices.items = [
      { id: 201, printer_serial: 'KV-201', printer_name: 'Hub Cabinet', is_activated: true, access: { status: 'ok' }, vpn: { ip_address: '100.64.0.201', online: true } },
    ];
    const main = p.addQueue('Main', 5, [101, 102, 103]);
    for (const device of [101, 102, 103, 104, 201]) p.addDevice({ device_id: device });
    const bracket = p.addOrder({ queue_id: main.queue_id, name: 'Bracket', quantity: 4, median_good_secs: 3600, due_at: new Date(Date.now() + 90 * 60_000).toISOString() });
    partId = p.lease(101, bracket.order_id).task_id;
    p.lease(102, bracket.order_id);
    p.finish(102, 'good', 21.5);
    p.addOrder({ queue_id: main.queue_id, name: 'Lid with a rather long order name for the tiles', quantity: 3 });
    for (const [i, material] of ['PLA', 'PETG', 'ABS', 'PLA', 'TPU'].entries()) {
      f.addSpool({
        manufacturer: 'Acme',
        name: `Shade ${i}`,
        material,
        color_hex: ['#E8412C', '#2F9BD6', '#F5E663', '#5CC46B', '#202020'][i],
        net_weight_g: 1000,
        remaining_g: 300 + 150 * i,
      });
    }

    // The printing printer runs a real file a good way through; the idle one has a mesh.
    const k = printing.moonraker.klipper;
    const file = makeGcode(400_000);
    k.putFile('gcodes', 'bracket.gcode', file);
    k.set('print_stats', { state: 'standby' });
    k.startPrint('bracket.gcode');
    k.tick(1800, Math.floor(file.length * 0.6));
    k.set('toolhead', { position: [120, 110, 12.2, 0] });
    fakes[1]!.moonraker.klipper.set('bed_mesh', {
      probed_matrix: [
        [0, 0.04, 0.08],
        [0.02, 0.05, 0.1],
        [0.03, 0.07, 0.12],
      ],
    });
    await Promise.all(fakes.map((fake) => fake.start()));
    app = await startApp({ env: peers.env });
  });

  after(async () => {
    await app?.close();
    await Promise.all(fakes.map((fake) => fake.stop()));
    await peers?.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  const page = () => pageOf(app);
  const go = (path: string) => app.run('location.hash = "#" + args[0]; return null;', path);
  const ready = (css: string) =>
    waitFor(
      `${css} on screen`,
      async () => ((await app.run<boolean>('return !!document.querySelector(args[0]) && !document.querySelector("[data-hub-loading]");', css)) ? true : undefined),
      undefined,
      () => pageState(app),
    );
  // Every page is shot and checked before the test names what was wrong, all of it.
  const found: string[] = [];
  const layout = async (kind: 'workshop' | 'printer' | 'page', shot: string) => {
    for (const problem of await app.run<string[]>(layoutScript, kind)) found.push(`${shot}: ${problem}`);
  };
  // Shot and checked at rest: once no transition or finite animation runs (endless ones, a spinner or a pulse, never end).
  const shoot = async (name: string) => {
    await waitFor(`${name} at rest`, async () =>
      (await app.run<boolean>(
        `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
         return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity);`,
      ))
        ? true
        : undefined,
    );
    await screenshot(app, name, 0);
  };

  async function resize(width: number, height: number) {
    await app.client.setWindowRect(null, null, width, height);
    await waitFor(`the page at ${width} × ${height}`, async () =>
      (await app.run<boolean>('return innerWidth === args[0] && innerHeight === args[1];', width, height)) ? true : undefined,
    );
  }

  test('each page, both sizes', async () => {
    // Signed out: the sign-in page.
    await shows(app, 'Войти');
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await shoot(`page-${width}-login`);
    }
    await printerWindow(app).type('input[name=username]', 'ann');
    await printerWindow(app).type('input[name=password]', 'pw-ann-Secret1');
    await press(app, 'Войти');
    await waitFor('the signed-in page', async () => ((await app.run<string>('return location.hash;')) === '#/' ? true : undefined), 20_000);
    await printerWindow(app).boot(PRINTERS, '/', { 'production.guide.seen.v2': '1' }, { keep: true });

    for (const [width, height] of SIZES) {
      await resize(width, height);
      const at = (name: string) => `page-${width}-${name}`;

      // The workshop home: the overview, then a printer close up with its ring, search and camera.
      await go('/');
      await ready('[data-testid=workshop-home]');
      let tags = '';
      await waitFor(
        'live states on the tags',
        async () => {
          tags = await app.run<string>('return [...document.querySelectorAll("[data-testid^=workshop-tag-]")].map((t) => t.dataset.state).sort().join(" ");');
          return tags === 'error muted paused printing awaiting'.split(' ').sort().join(' ') ? true : undefined;
        },
        undefined,
        () => `the tags read "${tags}"`,
      );
      await ready('[data-testid=today-panel]');
      await ready('[data-testid=vpn-banner]');
      await settled(page());
      await shoot(at('workshop'));
      await layout('workshop', at('workshop'));
      await page().click(`[data-testid="workshop-tag-${PRINTING}"]`);
      await waitFor('the dock', async () =>
        (await app.run<string | null>('return document.querySelector("[data-testid=printer-dock]")?.dataset.printer ?? null;')) === PRINTING ? true : undefined,
      );
      await settled(page());
      await pressKey(page(), 'Enter');
      await ready('[data-testid=ring-menu]');
      await waitFor('the camera in the peek', async () =>
        (await app.run<boolean>('return !!document.querySelector("[data-testid=camera-peek-image]")?.complete;')) ? true : undefined,
      );
      for (const letter of 'стоп') await pressKey(page(), letter);
      await ready('[data-menu-search] input:focus');
      await shoot(at('workshop-ring'));
      await layout('workshop', at('workshop-ring'));
      await pressKey(page(), 'Escape');
      await pressKey(page(), 'Escape');
      await pressKey(page(), 'Escape');

      // The list view of the home.
      await page().click('[data-testid=view-toggle] [role=radio]:last-child');
      await ready('[data-testid=devices-heading]');
      await shoot(at('home-list'));
      await layout('page', at('home-list'));
      await page().click('[data-testid=view-toggle] [role=radio]:first-child');

      // The production page reads its tab from the address once; its other tabs are picked on the page.
      const pages: [string, string, string, string?][] = [
        ['vpn', '/vpn', 'main h1'],
        ['production-fleet', '/production', '[data-testid=fleet-tile]'],
        ['production-orders', '/production', '[data-testid=tab-orders][data-state=active]', '[data-testid=tab-orders]'],
        ['production-files', '/production', '[data-testid=tab-files][data-state=active]', '[data-testid=tab-files]'],
        ['production-inventory', '/production', '[data-testid=spool-groups]', '[data-testid=tab-inventory]'],
        ['part', `/production/parts/${encodeURIComponent(partId)}`, '[data-testid=part-page]'],
        ['miravell', '/miravell', '[data-testid=miravell-page]'],
        ...['general', 'account', 'security', 'about'].map((tab): [string, string, string] => [`settings-${tab}`, `/settings?tab=${tab}`, `[role=tabpanel][data-state=active]`]),
      ];
      for (const [name, path, css, pick] of pages) {
        await go(path);
        if (pick) await app.click(pick);
        await ready(css);
        await shoot(at(name));
        await layout('page', at(name));
      }

      // The printer pages: the printing printer's dashboard and tabs, scrolled too, and the broken printer.
      for (const [name, path] of [
        ['printer', `/printer/${PRINTING}`],
        ...PRINTER_TABS.map((tab) => [`printer-${tab}`, `/printer/${PRINTING}/${tab}`]),
        ['printer-broken', `/printer/${BROKEN}`],
      ] as const) {
        await go(path);
        await ready(`[data-testid=tab-panel][data-tab=${name === 'printer' || name === 'printer-broken' ? 'dashboard' : name.slice(8)}]`);
        await ready('[data-testid=socket-state][data-connected=true]');
        if (name === 'printer') await ready('[data-testid=print-preview]');
        if (name === 'printer-broken') await ready('[data-testid=klipper-banner]');
        await shoot(at(name));
        await layout('printer', at(name));
        const scrolled = await app.run<boolean>('const s = document.querySelector("#main-content > div:last-child"); s.scrollTop = s.scrollHeight; return s.scrollTop > 0;');
        if (scrolled) {
          await shoot(at(`${name}-scrolled`));
          await layout('printer', at(`${name}-scrolled`));
        }
      }
    }
    assert.deepEqual(found, []);
  });
});
