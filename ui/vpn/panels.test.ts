import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { asInviteEmail, avatarLetter, changedExpiry, displayName, endOfDay, hubErrorText, mergeMembers, myAccessOf, pendingInvitations, primaryLabel, userListOf } from './access';
import { approveDevice, devicesOf, listDevices, removeDevice } from './pairedDevices';
import { readSshStatus, sshCommand, sshNote } from './ssh';

vi.mock('../framework/logger', () => ({ logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() } }));

const reply = (status: number, body: string) => new Response(status === 204 ? null : body, { status });

describe('SSH status reader', () => {
  it.each([
    ['404', async () => reply(404, ''), { kind: 'unavailable', detail: 'HTTP 404' }, 'pp.sshUnsupported'],
    ['403', async () => reply(403, ''), { kind: 'forbidden' }, 'pp.sshForbidden'],
    ['listening "yes"', async () => reply(200, '{"listening":"yes"}'), { kind: 'unavailable', detail: '{"listening":"yes"}' }, 'pp.sshUnsupported'],
    ['not JSON', async () => reply(200, 'x'.repeat(400)), { kind: 'unavailable', detail: 'x'.repeat(300) }, 'pp.sshUnsupported'],
    ['network failure', async () => Promise.reject(new Error('refused')), { kind: 'unavailable', detail: 'refused' }, 'pp.sshUnsupported'],
    ['not running', async () => reply(200, '{"listening":false}'), { kind: 'ok', listening: false, suggestedUser: null }, 'pp.sshNotRunning'],
    ['running', async () => reply(200, '{"listening":true,"suggested_user":"pi"}'), { kind: 'ok', listening: true, suggestedUser: 'pi' }, null],
    ['user not a text', async () => reply(200, '{"listening":true,"suggested_user":5}'), { kind: 'ok', listening: true, suggestedUser: null }, null],
  ] as const)('%s', async (_name, fetchPath, status, note) => {
    const read = await readSshStatus(fetchPath);
    expect(read).toEqual(status);
    expect(sshNote(read)).toBe(note);
  });

  it('builds the command with the suggested user or the placeholder', () => {
    expect(sshCommand(2222, null)).toBe('ssh -p 2222 <пользователь>@127.0.0.1');
    expect(sshCommand(40001, 'pi')).toBe('ssh -p 40001 pi@127.0.0.1');
  });
});

describe('paired devices', () => {
  const target = { host: '192.168.1.20', token: 'paired-tok' };
  let fetchMock: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('keeps only well-formed devices', () => {
    const body = JSON.stringify({
      devices: [
        { id: 'a', name: 'Phone', role: 'operator', status: 'pending' },
        { id: 'b', name: 'Laptop', role: 'viewer' },
        { id: '', name: 'x', role: 'viewer', status: 'active' },
        'junk',
      ],
    });
    expect(devicesOf(body)).toEqual([{ id: 'a', name: 'Phone', role: 'operator', status: 'pending' }]);
    expect(devicesOf('not json')).toEqual([]);
    expect(devicesOf('{"devices":{}}')).toEqual([]);
  });

  it.each([
    [401, { state: 'unauthorized' }],
    [403, { state: 'forbidden' }],
    [500, { state: 'unreachable' }],
    [200, { state: 'ready', devices: [] }],
  ])('list answered %i', async (code, outcome) => {
    fetchMock.mockResolvedValue(reply(code, '{"devices":[]}'));
    expect(await listDevices(target)).toEqual(outcome);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('http://192.168.1.20:7200/quorvane/pair/devices');
    expect(new Headers(init.headers).get('Authorization')).toBe('Bearer paired-tok');
    expect(init.signal).toBeInstanceOf(AbortSignal);
  });

  it.each([
    [204, '', { kind: 'ok' }],
    [404, '', { kind: 'gone' }],
    [403, '', { kind: 'forbidden' }],
    [400, '{"error":"too_many"}', { kind: 'refused', reason: 'too_many' }],
    [400, '{"error":5}', { kind: 'refused', reason: 'refused' }],
    [502, '', { kind: 'unreachable' }],
  ])('approval answered %i', async (code, body, outcome) => {
    fetchMock.mockResolvedValue(reply(code, body));
    expect(await approveDevice(target, 'a', 'viewer')).toEqual(outcome);
  });

  it('encodes the device id into the path and sends the role', async () => {
    fetchMock.mockResolvedValue(reply(204, ''));
    await approveDevice(target, '../x?y', 'admin');
    await removeDevice(target, 'a/b');
    expect(fetchMock.mock.calls[0][0]).toBe('http://192.168.1.20:7200/quorvane/pair/..%2Fx%3Fy/approve');
    expect(fetchMock.mock.calls[0][1].body).toBe('{"role":"admin"}');
    expect(fetchMock.mock.calls[1][0]).toBe('http://192.168.1.20:7200/quorvane/pair/a%2Fb');
    expect(fetchMock.mock.calls[1][1].method).toBe('DELETE');
    fetchMock.mockRejectedValue(new Error('timeout'));
    expect(await removeDevice(target, 'a')).toEqual({ kind: 'unreachable' });
  });
});

describe('access rules', () => {
  it('merges members by case-free e-mail and real sub, transitively, keeping the highest role', () => {
    const merged = mergeMembers([
      { sub: 'a1', email: 'Ann@Example.com', name: '', role: 'Viewer' },
      { sub: '', email: ' ann@example.com ', name: 'Ann', role: 'OrgAdmin' },
      { sub: 'b2', email: 'bob@example.com', name: 'Bob', role: 'Operator' },
      { sub: 'b2', email: 'robert@example.com', name: '', role: 'Service' },
      { sub: '', email: 'robert@example.com', name: 'Rob', role: 'Viewer' },
      { sub: '123', email: '', name: 'Numeric', role: 'Viewer' },
      { sub: '123', email: '', name: 'Numeric again', role: 'Viewer' },
    ]);
    expect(merged).toEqual([
      { sub: 'a1', email: 'Ann@Example.com', name: 'Ann', role: 'OrgAdmin' },
      { sub: 'b2', email: 'bob@example.com', name: 'Bob', role: 'Service' },
      { sub: '123', email: '', name: 'Numeric', role: 'Viewer' },
      { sub: '123', email: '', name: 'Numeric again', role: 'Viewer' },
    ]);
    expect(mergeMembers({ members: [] })).toEqual([]);
  });

  it('labels users', () => {
    const sub = 'abcdefgh' + 'x'.repeat(28) + 'wxyz';
    expect(sub).toHaveLength(40);
    expect(primaryLabel(undefined, sub)).toBe('abcdefgh…wxyz');
    expect(primaryLabel(undefined, 'short-sub')).toBe('short-sub');
    expect(primaryLabel({ sub, email: 'a@b.c' }, sub)).toBe('a@b.c');
    expect(displayName({ sub, email: 'ANNA@x.io', name: ' anna ' })).toBeNull();
    expect(displayName({ sub, email: 'anna@x.io', name: 'Anna K' })).toBe('Anna K');
    expect(avatarLetter({ sub, email: 'anna@x.io', name: 'anna' }, sub)).toBe('A');
    expect(avatarLetter(undefined, 'zed')).toBe('Z');
  });

  it.each([
    [new Error('HTTP 422: {"message":"role invalid"}'), 'role invalid'],
    [new Error('HTTP 400: {"error":"","detail":"too late"}'), 'too late'],
    [new Error('HTTP 500: upstream down'), 'upstream down'],
    [new Error('HTTP 500: '), 'fallback'],
    [new Error('HTTP 409: {"other":1}'), '{"other":1}'],
    ['plain', 'plain'],
    [42, 'fallback'],
  ])('hub error %s reads %s', (error, shown) => expect(hubErrorText(error, 'fallback')).toBe(shown));

  describe('under a fixed time zone', () => {
    beforeEach(() => {
      vi.stubEnv('TZ', 'Asia/Yekaterinburg');
    });
    afterEach(() => {
      vi.unstubAllEnvs();
    });
    it('sends the end of the chosen local day and keeps a same-day expiry', () => {
      expect(endOfDay(new Date(2027, 2, 31))).toBe('2027-03-31T18:59:59.999Z');
      const stored = '2027-03-31T07:00:00.000Z'; // 12:00 local
      expect(changedExpiry(stored, new Date(2027, 2, 31))).toBe(stored);
      expect(changedExpiry(stored, new Date(2027, 3, 1))).toBe('2027-04-01T18:59:59.999Z');
      expect(changedExpiry(stored, null)).toBeNull();
    });
  });

  it('keeps pending, unexpired invitations from any answer shape', () => {
    const now = Date.parse('2027-01-01T00:00:00Z');
    const live = { public_id: 'p1', email: 'a@b.c', role: 'Viewer', status: 'pending', expires_at: '2027-01-02T00:00:00Z' };
    const rows = [
      live,
      { ...live, public_id: 'p2', status: 'accepted' },
      { ...live, public_id: 'p3', expires_at: '2026-12-31T00:00:00Z' },
      { ...live, public_id: 'p4', expires_at: 'soon' },
    ];
    for (const shape of [rows, { invitations: rows }, { data: rows }, { data: { invitations: rows } }]) {
      expect(pendingInvitations(shape, now).map((i) => i.public_id)).toEqual(['p1']);
    }
    expect(pendingInvitations('x', now)).toEqual([]);
  });

  it('reads my access, user lists and typed e-mails', () => {
    expect(myAccessOf({ access: null })).toBeNull();
    expect(myAccessOf({ access: { role: 'owner' }, effective_modules: ['print'] })).toEqual({ role: 'owner', modules: [], effective_modules: ['print'] });
    expect(myAccessOf({ access: { role: 'admin', modules: ['a'], effective_modules: ['b'] } })?.effective_modules).toEqual(['b']);
    expect(userListOf({ users: [{ sub: 'a' }, { id: 1 }] })).toEqual([{ sub: 'a' }]);
    expect(userListOf({ result: [{ sub: 'b' }] })).toEqual([{ sub: 'b' }]);
    expect(asInviteEmail('  New@Mail.io ')).toBe('new@mail.io');
    expect(['a@b', 'a b@c.d', '@c.d', 'a@@c.d'].map(asInviteEmail)).toEqual([null, null, null, null]);
  });
});
