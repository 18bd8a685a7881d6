// Printer access and remote-access enrollment in the real window against the
// hub fake's access, company and enrollment areas: a hub printer on
// 127.0.48.2 opened on its access tab (grant with an expiry, edit, revoke,
// invitations, the closed lock) and its dashboard's access widget; a local
// printer on 127.0.48.3 taken through the enrollment dialog to ready and
// linked to its new device, the hourly limit with "Try again", and removal
// from the account; a linked printer whose LAN address and VPN both fail
// shows the VPN failure on its page.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { Hub } from '../../../testing/peers/hub/server.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { pageOf, type Page } from '../../harness/fleetPage.ts';
import { startApp, waitFor, type App } from '../../harness/harness.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { signInAndOpen, startSignInPeers } from '../../harness/screen.ts';

const HUB_DEVICE = 48;
const ENROLLED_DEVICE = 77;
const local = (n: number, host: string, name: string, extra: Record<string, unknown> = {}) => ({
  source: 'local',
  id: `local:00000000-0000-4000-8000-0000000048${String(n).padStart(2, '0')}`,
  name,
  host,
  port: null,
  addedAt: `2026-12-0${n}T10:00:00.000Z`,
  ...extra,
});
const voron = local(1, '127.0.48.3', 'Voron Home');
const ender = local(2, '127.0.48.4', 'Ender Garage');
// Linked to a hub device, its LAN address silent; the VPN is not connected.
const silent = local(3, '127.0.48.9', 'Silent Prusa', { hubDeviceId: 49, hubAccountSub: 'ann' });

describe('printer access and remote-access enrollment', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-remote-access-'));
  const hubPrinter = new FakePrinter({ host: '127.0.48.2', mode: 'open' });
  const homePrinter = new FakePrinter({ host: '127.0.48.3', mode: 'open' });
  let peers: SignInFakes;
  let hub: Hub;
  let app: App;
  let page: Page;

  const hubLog = (method: string, path: string) => hub.log.filter((entry) => entry.method === method && entry.path === path);
  const stored = () => page.run<Record<string, unknown>[]>(`return JSON.parse(localStorage.getItem('kelvora:local-printers') ?? '[]');`);
  const open = (path: string) => page.run(`location.hash = '#' + args[0]; return null;`, path);
  const inDialog = (dialog: string) => `[${dialog}] button`;
  const rows = () => page.run<string[]>(`return [...document.querySelectorAll('[data-access-entry]')].map((row) => row.dataset.accessEntry);`);
  const entry = (sub: string) => hub.access.lists.get(String(HUB_DEVICE))?.find((e) => e.user_sub === sub);

  before(async () => {
    peers = await startSignInPeers(scratch);
    hub = peers.hub;
    hub.devices.items = [
      { id: HUB_DEVICE, printer_serial: 'KV-48', printer_name: 'Hub Voron', is_activated: true, access: { status: 'ok' }, vpn: { ip_address: '127.0.48.2', online: true } },
      { id: 49, printer_serial: 'KV-49', printer_name: 'Silent Prusa', is_activated: true, access: { status: 'ok' }, vpn: { ip_address: '10.48.0.9', online: true } },
    ];
    const people = [
      { sub: 'sub-ann', email: 'ann@example.com', name: 'Ann Owner' },
      { sub: 'sub-bob', email: 'bob@example.com', name: 'Bob' },
      { sub: 'sub-cara', email: 'cara@example.com', name: 'Cara Lind' },
      { sub: 'sub-dan-with-a-very-long-identifier-0042', email: '', name: '' },
    ];
    for (const person of people) hub.access.users.set(person.sub, person);
    hub.access.callerSub = 'sub-ann';
    hub.access.setDevice(HUB_DEVICE, { role: 'owner', modules: [], effective_modules: ['print', 'camera'] }, [
      { user_sub: 'sub-ann', role: 'owner' },
      { user_sub: 'sub-bob', role: 'operator', granted_by: 'sub-ann' },
      { user_sub: 'sub-dan-with-a-very-long-identifier-0042', role: 'viewer', granted_by: 'sub-ann' },
    ]);
    // Cara twice, as the hub may list her: once by account, once by invitation.
    hub.access.members = [
      { sub: 'sub-bob', email: 'bob@example.com', name: 'Bob', role: 'Operator' },
      { sub: 'sub-cara', email: 'cara@example.com', name: 'Cara Lind', role: 'Viewer' },
      { sub: '', email: 'Cara@Example.com', name: '', role: 'OrgAdmin' },
    ];
    homePrinter.moonraker.hostname = 'voron-home';
    await Promise.all([hubPrinter.start(), homePrinter.start()]);
    app = await startApp({ env: peers.env });
    page = pageOf(app);
    await signInAndOpen(app, '/');
    await app.reload(
      `localStorage.setItem('kelvora:local-printers', args[0]);
       localStorage.setItem('kelvora.workshop.view', 'list');
       localStorage.setItem('dashboard-layout:v1:KV-48', args[1]);`,
      JSON.stringify([voron, ender]),
      JSON.stringify({
        version: 1,
        tiles: [
          { widgetId: 'access', w: 6, h: 8 },
          { widgetId: 'printer-info', w: 6, h: 4 },
        ],
      }),
    );
    await page.shows('Voron Home');
  });

  after(async () => {
    await app?.close();
    await Promise.all([hubPrinter.stop(), homePrinter.stop()]);
    await peers?.close();
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });

  test('the access tab grants with an expiry, edits and revokes', async () => {
    await open(`/printer/KV-48/access`);
    await page.shows('Access Management');
    await page.shows('Your role: Owner · print, camera');
    await waitFor('the three entries', async () => ((await rows()).length === 3 ? true : undefined));
    const list = await page.run<string>(`return document.querySelector('[data-access-tab]').innerText;`);
    // Bob's name is his address's local part: the address alone names him.
    assert.match(list, /B\s+bob@example\.com\s+granted by ann@example\.com/);
    // A long sub without a directory e-mail is shortened.
    assert.match(list, /sub-dan-…0042/);
    await page.screenshot('access-tab');

    await page.press('Add user');
    await page.shows('Grant access');
    await page.click('[data-grant-dialog] [role=combobox]');
    // Cara's two records are one member; Bob already has access.
    const offered = await waitFor('the offered members', () =>
      page.run<string[]>(`return [...document.querySelectorAll('[role=option]')].map((o) => o.innerText.split('\\n')[0]);`).then((o) => (o.length ? o : undefined)),
    );
    assert.deepEqual(offered, ['Cara Lind']);
    await page.click('[role=option]');
    await page.click('[data-grant-dialog] [data-role=viewer]');
    // An expiry three days ahead, picked in the calendar.
    await page.run(`[...document.querySelectorAll('[data-grant-dialog] button')].find((b) => b.innerText.includes('DD.MM.YYYY')).click(); return null;`);
    const day = await page.run<{ key: string; iso: string; nextMonth: boolean }>(
      `const today = new Date();
       const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 3, 23, 59, 59, 999);
       return { key: day.getFullYear() + '-' + (day.getMonth() + 1) + '-' + day.getDate(), iso: day.toISOString(), nextMonth: day.getMonth() !== today.getMonth() };`,
    );
    if (day.nextMonth) await page.click('button[aria-label="›"]');
    await page.click(`[data-day="${day.key}"]`);
    await page.screenshot('access-grant');
    await page.press('Grant access', inDialog('data-grant-dialog'));
    await waitFor('the dialog closed', async () => ((await page.run<boolean>('return !document.querySelector("[data-grant-dialog]");')) ? true : undefined));
    assert.deepEqual(
      hubLog('POST', `/api/v1/devices/${HUB_DEVICE}/access`).map((e) => e.json),
      [{ user_sub: 'sub-cara', role: 'viewer', expires_at: day.iso }],
    );
    await waitFor('Cara listed', async () => ((await rows()).includes('sub-cara') ? true : undefined));

    // Edit keeps the same day's expiry as it was and changes the role.
    await page.press('Edit access', '[data-access-entry="sub-cara"] button');
    await page.click('[data-edit-dialog] [data-role=admin]');
    await page.press('Save', inDialog('data-edit-dialog'));
    await waitFor('the change', () => (entry('sub-cara')?.role === 'admin' ? true : undefined));
    assert.deepEqual(
      hubLog('PUT', `/api/v1/devices/${HUB_DEVICE}/access/sub-cara`).map((e) => e.json),
      [{ role: 'admin', expires_at: day.iso }],
    );

    await page.press('Revoke access', '[data-access-entry="sub-bob"] button');
    // The list empties while it is read again after the edit, maybe with the revoke still under way.
    await waitFor(
      'Bob gone',
      async () => {
        const shown = await rows();
        return entry('sub-bob') === undefined && shown.includes('sub-cara') && !shown.includes('sub-bob') ? true : undefined;
      },
      undefined,
      async () =>
        `rows shown: ${(await rows()).join(', ')}; the hub ${entry('sub-bob') ? 'still lists' : 'no longer lists'} Bob, asked to remove him ${hubLog('DELETE', `/api/v1/devices/${HUB_DEVICE}/access/sub-bob`).length} time(s)`,
    );
    assert.equal(hubLog('DELETE', `/api/v1/devices/${HUB_DEVICE}/access/sub-bob`).length, 1);
  });

  test('invites a new address, re-sends an undelivered mail, and says when only administrators may invite', async () => {
    const inviteTyped = async (address: string) => {
      await page.press('Add user');
      await page.click('[data-grant-dialog] [role=combobox]');
      await page.type('input[placeholder="Search members or type an e-mail"]', address);
      await page.press(`Invite "${address}"`);
      await page.shows(`${address} will receive an email invitation to join your company as Operator.`);
      await page.press('Send invitation', inDialog('data-grant-dialog'));
    };
    hub.access.deliverMail = false;
    await inviteTyped('eve@example.org');
    await page.shows('The invitation was created, but the email could not be delivered.');
    assert.deepEqual(
      hubLog('POST', '/api/v1/company/invitations').map((e) => e.json),
      [{ email: 'eve@example.org', role: 'Operator' }],
    );
    await page.screenshot('access-invite-not-delivered');
    hub.access.deliverMail = true;
    await page.press('Send again');
    await page.shows('Invitation sent to eve@example.org. Grant printer access here once they accept.');
    const invitation = hub.access.invitations[0]!;
    assert.equal(hubLog('POST', `/api/v1/company/invitations/${invitation.public_id}/resend`).length, 1);
    await page.press('Done');

    hub.access.refusals.set('invite', 403);
    await inviteTyped('fay@example.org');
    await page.shows('Only a company administrator can invite new members.');
    hub.access.refusals.delete('invite');
    await page.press('Cancel', inDialog('data-grant-dialog'));
    // The pending invitation is listed in the dialog.
    await page.press('Add user');
    await page.shows('eve@example.org · Operator · ');
    await page.press('Cancel', inDialog('data-grant-dialog'));
  });

  test('a user without access sees the closed lock; a refused own-access read the error alone', async () => {
    hub.access.mine.set(String(HUB_DEVICE), null);
    await app.reload();
    await page.shows('Access denied');
    await page.shows('You do not have permission to view access settings for this device.');
    await page.screenshot('access-denied');
    hub.access.mine.set(String(HUB_DEVICE), { role: 'owner', modules: [], effective_modules: [] });
    hub.access.refusals.set('me', 403);
    await app.reload();
    await page.shows('HTTP 403');
    assert.deepEqual(await rows(), []);
    hub.access.refusals.delete('me');
  });

  test('the dashboard access widget lists the device read-only', async () => {
    await open('/printer/KV-48');
    await waitFor('the widget list', async () => ((await rows()).length === 3 ? true : undefined));
    const widget = await page.run<string>(`return document.querySelector('[data-access-tab]').innerText;`);
    assert.doesNotMatch(widget, /Access Management|Add user/);
    assert.deepEqual(await page.run<string[]>(`return [...document.querySelectorAll('[data-access-tab] button')].map((b) => b.innerText.trim()).filter(Boolean);`), ['Refresh']);
    await page.screenshot('access-widget');
  });

  test('enrolls a local printer to ready and links it to its new device', async () => {
    await open('/');
    await page.press('Access from any network', `[data-printer-id="${voron.id}"] [role=button]`);
    await page.shows('Waiting for the printer…');
    const ticket = hub.enrollment.latest!;
    assert.deepEqual(hubLog('POST', '/api/v1/enrollment-tickets')[0]!.json, { printer_name: 'Voron Home', printer_model_key: null, consent_version: 'install-core-2026-11-30' });
    await page.shows(ticket.install_command);
    // The login comes from Klipper's path on the printer.
    await page.shows('ssh pi@127.0.48.3');
    await page.screenshot('remote-access-pending');

    // Bound without its tunnel: connecting, the printer linked to the device.
    hub.enrollment.bind(ticket.ticket_id, ENROLLED_DEVICE, false);
    await page.shows('Printer added to your account. Starting remote access…');
    await waitFor('the link', async () => ((await stored()).find((p) => p.id === voron.id)?.hubDeviceId === ENROLLED_DEVICE ? true : undefined));
    // The ticket ends before the tunnel comes up: the device list decides.
    hub.enrollment.expire(ticket.ticket_id);
    (hub.devices.items.find((d) => d.id === ENROLLED_DEVICE)!.vpn as { online: boolean }).online = true;
    await page.shows('Your printer now opens from any network', 30_000);
    assert.equal(await page.run<string>('return document.querySelector("[data-enrollment-step]").dataset.enrollmentStep;'), '2');
    await page.screenshot('remote-access-ready');
    const linked = (await stored()).find((p) => p.id === voron.id)!;
    assert.equal(linked.channel, 'stable');
    await page.press('Done');
    await page.gone('Your printer now opens from any network');
  });

  test('the hourly limit offers "Try again", which issues a new command', async () => {
    hub.enrollment.scripted.set('issue', { status: 429, body: '{"detail":"Too many enrollment tickets"}' });
    await page.press('Access from any network', `[data-printer-id="${ender.id}"] [role=button]`);
    await page.shows('You can prepare 10 commands per hour. Please try again later.');
    await page.screenshot('remote-access-limited');
    const issued = hub.enrollment.tickets.length;
    await page.press('Try again');
    await page.shows('Waiting for the printer…');
    assert.equal(hub.enrollment.tickets.length, issued + 1);
    // The host has no printer: the hint keeps the default login.
    await page.shows('ssh pi@127.0.48.4');
    await page.run(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return null;`);
    await page.gone('Waiting for the printer…');
  });

  test('removes an enrolled printer from the account', async () => {
    await page.press('Uninstall Kelvora from printer', `[data-printer-id="${voron.id}"] [role=button]`);
    await page.shows('sudo sh /usr/local/lib/kelvora/install.sh --uninstall');
    await page.screenshot('remote-access-remove');
    await page.press('Remove from account', inDialog('data-remote-removal'));
    await page.shows('Remove this printer from your account and disconnect remote access? Its home address will stay in Hub.');
    await page.run(
      `const buttons = [...document.querySelectorAll('[role=alertdialog] button, [role=dialog] button')].filter((b) => b.innerText.trim() === 'Remove from account');
       buttons.at(-1).click();
       return null;`,
    );
    await waitFor('the device deleted', () => (hubLog('DELETE', `/api/v1/devices/${ENROLLED_DEVICE}`).length === 1 ? true : undefined));
    await waitFor('the link cleared', async () => ((await stored()).find((p) => p.id === voron.id)?.hubDeviceId === undefined ? true : undefined));
    await page.gone('sudo sh /usr/local/lib/kelvora/install.sh --uninstall');
  });

  test('a linked printer unreachable on the LAN, with the VPN failing, says so on its page', async () => {
    await app.reload(
      `localStorage.setItem('kelvora:local-printers', JSON.stringify([...JSON.parse(localStorage.getItem('kelvora:local-printers')), args[0]]));
       location.hash = '#/printer/' + args[0].id;`,
      silent,
    );
    await page.shows('Couldn’t turn on VPN', 30_000);
    assert.ok(await page.run<boolean>('return !!document.querySelector("[data-testid=printer-unreachable]");'));
    await page.screenshot('printer-vpn-failed');
  });
});
