import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

type Route = (body: unknown) => unknown;
const hub = vi.hoisted(() => ({ routes: new Map<string, Route>(), sent: [] as [string, unknown][] }));
function answer(method: string, path: string, body?: unknown) {
  hub.sent.push([`${method} ${path}`, body]);
  const route = hub.routes.get(`${method} ${path}`);
  if (!route) return Promise.reject(new Error('HTTP 404: Not Found'));
  try {
    return Promise.resolve(route(body));
  } catch (error) {
    return Promise.reject(error);
  }
}
vi.mock('../services/hub/apiClient', () => ({
  hubGet: (path: string) => answer('GET', path),
  hubPost: (path: string, body: unknown) => answer('POST', path, body),
  hubPut: (path: string, body: unknown) => answer('PUT', path, body),
  hubDelete: (path: string) => answer('DELETE', path),
}));
vi.mock('../services/session/AuthProvider', () => ({ useAuth: () => ({ authToken: 'tok', userInfo: { sub: 'me-sub' } }) }));
vi.mock('../framework/logger', () => ({ logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() } }));

import { i18n, initI18n } from '../services/i18n';
import { vpnTexts } from './texts';
import { DashboardPrinterProvider } from '../services/printers/page/embed';
import { AccessTab } from './AccessTab';
import AccessWidget from './AccessWidget';

initI18n([vpnTexts]);
const BASE = '/api/v1/devices/42/access';
const entries = [
  { id: 1, user_sub: 'me-sub', role: 'owner' },
  { id: 2, user_sub: 'sub-bob', role: 'operator', granted_by: 'me-sub', expires_at: '2027-03-31T09:00:00.000Z' },
];
const users = [
  { sub: 'me-sub', email: 'ann@example.com', name: 'Ann' },
  { sub: 'sub-bob', email: 'bob@example.com', name: 'Robert B' },
];
const fail = (text: string) => () => {
  throw new Error(text);
};
const rows = () => [...document.querySelectorAll('[data-access-entry]')].map((row) => row.getAttribute('data-access-entry'));
const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
const button = (name: string) => screen.getByRole('button', { name });

// Opens the grant dialog and picks the chooser's offer to invite a typed address.
async function chooseInvite(typed: string) {
  render(<AccessTab printerId={42} />);
  await flush();
  fireEvent.click(screen.getAllByRole('button', { name: 'Add user' })[0]);
  await flush();
  fireEvent.click(screen.getByRole('combobox'));
  fireEvent.change(screen.getByPlaceholderText('Search members or type an e-mail'), { target: { value: typed } });
  await flush();
  fireEvent.click(screen.getByText(/Invite "/));
  await flush();
}

beforeEach(async () => {
  await i18n.changeLanguage('en');
  hub.routes.clear();
  hub.sent.length = 0;
  hub.routes.set(`GET ${BASE}/me`, () => ({ data: { access: { role: 'owner', modules: [] }, effective_modules: ['print', 'camera'] }, status: 'ok' }));
  hub.routes.set(`GET ${BASE}`, () => ({ entries }));
  hub.routes.set('POST /api/v1/users/lookup', () => ({ users }));
  hub.routes.set('GET /api/v1/company/members', () => [
    { sub: 'sub-bob', email: 'bob@example.com', name: 'Robert B', role: 'Operator' },
    { sub: 'sub-cy', email: 'Cy@Example.com', name: '', role: 'Viewer' },
    { sub: '', email: 'cy@example.com', name: 'Cy', role: 'OrgAdmin' },
  ]);
  hub.routes.set('GET /api/v1/company/invitations', () => ({
    invitations: [{ public_id: 'p1', email: 'old@x.io', role: 'Viewer', status: 'pending', expires_at: '2999-01-01T00:00:00Z' }],
  }));
});

describe('AccessTab', () => {
  it('lists the entries with their labels for the owner and revokes without reloading', async () => {
    hub.routes.set(`DELETE ${BASE}/sub-bob`, () => ({}));
    render(<AccessTab printerId={42} />);
    await flush();
    expect(rows()).toEqual(['me-sub', 'sub-bob']);
    const bob = document.querySelector('[data-access-entry="sub-bob"]') as HTMLElement;
    expect(bob.textContent).toContain('Robert B');
    expect(bob.textContent).toContain('bob@example.com');
    expect(bob.textContent).toContain('granted by ann@example.com');
    expect(bob.textContent).toContain(`expires ${new Date('2027-03-31T09:00:00.000Z').toLocaleDateString('en-US')}`);
    expect(screen.getByText(/print, camera/)).toBeTruthy();
    const owner = document.querySelector('[data-access-entry="me-sub"]') as HTMLElement;
    expect(within(owner).queryByRole('button')).toBeNull();
    const loads = hub.sent.filter(([key]) => key === `GET ${BASE}`).length;
    fireEvent.click(within(bob).getByRole('button', { name: 'Revoke access' }));
    await flush();
    expect(rows()).toEqual(['me-sub']);
    expect(hub.sent.filter(([key]) => key === `GET ${BASE}`)).toHaveLength(loads);
  });

  it('grants a chosen member, offering only members without access, merged per person', async () => {
    hub.routes.set(`POST ${BASE}`, () => ({}));
    render(<AccessTab printerId={42} />);
    await flush();
    fireEvent.click(screen.getAllByRole('button', { name: 'Add user' })[0]);
    await flush();
    const dialog = document.querySelector('[data-grant-dialog]') as HTMLElement;
    expect(dialog.textContent).toContain('old@x.io · Viewer');
    expect((within(dialog).getByRole('button', { name: 'Grant access' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('combobox'));
    await flush();
    const options = screen.getAllByRole('option').map((o) => o.textContent);
    expect(options).toHaveLength(1);
    expect(options[0]).toContain('Cy');
    fireEvent.click(screen.getByRole('option'));
    fireEvent.click(within(dialog).getByText('Viewer'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Grant access' }));
    await flush();
    expect(hub.sent.find(([key]) => key === `POST ${BASE}`)?.[1]).toEqual({ user_sub: 'sub-cy', role: 'viewer' });
    expect(document.querySelector('[data-grant-dialog]')).toBeNull();
  });

  it('shows the hub message of a refused grant', async () => {
    hub.routes.set(`POST ${BASE}`, fail('HTTP 422: {"detail":"user is suspended"}'));
    render(<AccessTab printerId={42} />);
    await flush();
    fireEvent.click(screen.getAllByRole('button', { name: 'Add user' })[0]);
    await flush();
    fireEvent.click(screen.getByRole('combobox'));
    await flush();
    fireEvent.click(screen.getByRole('option'));
    fireEvent.click(button('Grant access'));
    await flush();
    expect(screen.getByText('user is suspended')).toBeTruthy();
  });

  it.each([
    [{ public_id: 'p9', email: 'new@mail.io', role: 'Operator', status: 'pending', email_sent: true }, 'Invitation sent to new@mail.io.'],
    [{ public_id: 'p9', email: 'new@mail.io', role: 'Operator', status: 'pending', email_sent: false }, 'the email could not be delivered'],
  ])('invites a typed address (%#)', async (reply, shown) => {
    hub.routes.set('POST /api/v1/company/invitations', () => reply);
    hub.routes.set('POST /api/v1/company/invitations/p9/resend', () => ({ ...reply, email_sent: true }));
    await chooseInvite(' New@Mail.io');
    expect(screen.getByText(/new@mail.io will receive an email invitation to join your company as Operator/)).toBeTruthy();
    fireEvent.click(button('Send invitation'));
    await flush();
    expect(hub.sent.find(([key]) => key === 'POST /api/v1/company/invitations')?.[1]).toEqual({ email: 'new@mail.io', role: 'Operator' });
    expect(screen.getByText(new RegExp(shown))).toBeTruthy();
    if (!reply.email_sent) {
      fireEvent.click(button('Send again'));
      await flush();
      expect(hub.sent.some(([key]) => key === 'POST /api/v1/company/invitations/p9/resend')).toBe(true);
      expect(screen.getByText(/Invitation sent to new@mail.io/)).toBeTruthy();
    }
    expect(button('Done')).toBeTruthy();
  });

  it('says only company administrators invite on 403', async () => {
    hub.routes.set('POST /api/v1/company/invitations', fail('HTTP 403: {"detail":"forbidden"}'));
    await chooseInvite('x@y.io');
    fireEvent.click(button('Send invitation'));
    await flush();
    expect(screen.getByText('Only a company administrator can invite new members.')).toBeTruthy();
  });

  // A load the hub answered before a revoke reached it, or an older load that
  // ends after a newer one, must not bring back what is gone.
  it('keeps a revoked entry out of a load that was under way, and only the latest load answers', async () => {
    const held = () => {
      let release!: (value: unknown) => void;
      const promise = new Promise((resolve) => (release = resolve));
      return { promise, release };
    };
    render(<AccessTab printerId={42} />);
    await flush();
    const removal = held();
    hub.routes.set(`DELETE ${BASE}/sub-bob`, () => removal.promise);
    fireEvent.click(within(document.querySelector('[data-access-entry="sub-bob"]') as HTMLElement).getByRole('button', { name: 'Revoke access' }));
    const readBeforeRemoval = held();
    hub.routes.set(`GET ${BASE}`, () => readBeforeRemoval.promise);
    fireEvent.click(button('Refresh'));
    removal.release({});
    await flush();
    readBeforeRemoval.release({ entries });
    await flush();
    expect(rows()).toEqual(['me-sub']);

    const older = held();
    hub.routes.set(`GET ${BASE}`, () => older.promise);
    fireEvent.click(button('Refresh'));
    hub.routes.set(`GET ${BASE}`, () => ({ entries: entries.slice(0, 1) }));
    fireEvent.click(button('Refresh'));
    await flush();
    older.release({ entries });
    await flush();
    expect(rows()).toEqual(['me-sub']);
  });

  it('saves an edit with the same-day expiry unchanged', async () => {
    hub.routes.set(`PUT ${BASE}/sub-bob`, () => ({}));
    render(<AccessTab printerId={42} />);
    await flush();
    const bob = document.querySelector('[data-access-entry="sub-bob"]') as HTMLElement;
    fireEvent.click(within(bob).getByRole('button', { name: 'Edit access' }));
    await flush();
    const dialog = document.querySelector('[data-edit-dialog]') as HTMLElement;
    fireEvent.click(within(dialog).getByText('Admin'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await flush();
    expect(hub.sent.find(([key]) => key === `PUT ${BASE}/sub-bob`)?.[1]).toEqual({ role: 'admin', expires_at: '2027-03-31T09:00:00.000Z' });
  });

  it('shows only my own access when the list is restricted', async () => {
    hub.routes.set(`GET ${BASE}/me`, () => ({ access: { role: 'operator' } }));
    hub.routes.set(`GET ${BASE}`, fail('HTTP 403: Forbidden'));
    render(<AccessTab printerId={42} />);
    await flush();
    expect(rows()).toEqual(['me-sub']);
    expect(screen.queryByRole('button', { name: 'Add user' })).toBeNull();
  });

  it('shows the red error and no list when my access fails', async () => {
    hub.routes.set(`GET ${BASE}/me`, fail('HTTP 403: Forbidden'));
    render(<AccessTab printerId={42} />);
    await flush();
    expect(screen.getByText('HTTP 403: Forbidden')).toBeTruthy();
    expect(rows()).toEqual([]);
    expect(document.querySelector('[data-access-denied]')).toBeNull();
  });

  it('shows the closed lock without access', async () => {
    hub.routes.set(`GET ${BASE}/me`, () => ({ access: null }));
    render(<AccessTab printerId={42} />);
    await flush();
    expect(screen.getByText('Access denied')).toBeTruthy();
  });

  it.each([
    ['the embedded tab', <AccessTab printerId={42} embedded />],
    [
      'the dashboard widget',
      <DashboardPrinterProvider deviceId={42}>
        <AccessWidget />
      </DashboardPrinterProvider>,
    ],
  ])('offers no management in %s, even to the owner', async (_name, element) => {
    render(element);
    await flush();
    expect(rows()).toEqual(['me-sub', 'sub-bob']);
    expect(screen.queryByText('Access Management')).toBeNull();
    for (const name of ['Add user', 'Edit access', 'Revoke access']) expect(screen.queryByRole('button', { name })).toBeNull();
  });

  it('the dashboard widget of a printer without a hub device asks the hub nothing', async () => {
    render(
      <DashboardPrinterProvider deviceId={null}>
        <AccessWidget />
      </DashboardPrinterProvider>,
    );
    await flush();
    expect(hub.sent).toEqual([]);
    expect(document.querySelector('[data-access-tab]')).toBeNull();
  });
});
