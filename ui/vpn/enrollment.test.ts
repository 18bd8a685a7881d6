import { describe, expect, it } from 'vitest';
import {
  currentStep,
  deviceAnswerOf,
  enrollmentReducer,
  INITIAL_ENROLLMENT,
  loginFromKlipperPath,
  readTicket,
  readTicketStatus,
  sshHintCommand,
  type EnrollmentEvent,
  type EnrollmentState,
  type Ticket,
  type TicketStatus,
} from './enrollment';

const ticket: Ticket = { ticket_id: 7, expires_at: 1_900_000_000, channel: 'stable', install_command: 'curl … | sudo sh' };
const pending: EnrollmentState = { phase: 'pending', ticket, renewed: false };
const fields = (deviceId: number | null, pollDevice = false) => ({ ticket, since: 100, deviceId, pollDevice });
const connecting = (deviceId: number | null, pollDevice = false): EnrollmentState => ({ phase: 'connecting', ...fields(deviceId, pollDevice) });
const status = (state: TicketStatus['state'], tunnel_up: boolean, device_id: number | null, enroll_status?: string): EnrollmentEvent => ({
  type: 'status',
  value: { ticket_id: 7, state, tunnel_up, device_id, ...(enroll_status ? { enroll_status } : {}) },
  now: 500,
});

describe('enrollment transitions', () => {
  it.each<[string, EnrollmentState, EnrollmentEvent, EnrollmentState]>([
    ['issued with a command', INITIAL_ENROLLMENT, { type: 'issued', ticket }, pending],
    ['issued keeps renewed', { phase: 'issuing', renewed: true }, { type: 'issued', ticket }, { ...pending, renewed: true }],
    ['issued without a command', INITIAL_ENROLLMENT, { type: 'issued', ticket: { ...ticket, install_command: null } }, { phase: 'unavailable' }],
    ['issued with an empty command', INITIAL_ENROLLMENT, { type: 'issued', ticket: { ...ticket, install_command: '' } }, { phase: 'unavailable' }],
    ['issued elsewhere', pending, { type: 'issued', ticket }, pending],
    ['missing while connecting with a device polls the device', connecting(9), { type: 'error', reason: 'missing' }, connecting(9, true)],
    ['missing otherwise', connecting(null), { type: 'error', reason: 'missing' }, { phase: 'missing' }],
    ['limited', INITIAL_ENROLLMENT, { type: 'error', reason: 'limited' }, { phase: 'limited' }],
    ['retry from timeout', { ...fields(9), phase: 'timeout' }, { type: 'retry', now: 900 }, { phase: 'connecting', ...fields(9), since: 900 }],
    ['retry from inaccessible', { ...fields(null), phase: 'inaccessible' }, { type: 'retry', now: 900 }, { phase: 'connecting', ...fields(null), since: 900 }],
    ['retry elsewhere issues afresh', { phase: 'limited' }, { type: 'retry', now: 900 }, INITIAL_ENROLLMENT],
    ['timeout while connecting', connecting(9), { type: 'timeout' }, { ...fields(9), phase: 'timeout' }],
    ['timeout elsewhere', pending, { type: 'timeout' }, pending],
    ['device online', connecting(9, true), { type: 'device', status: 'online' }, { phase: 'ready', deviceId: 9, channel: 'stable' }],
    ['device offline', connecting(9, true), { type: 'device', status: 'offline' }, connecting(9, true)],
    ['device gone', connecting(9, true), { type: 'device', status: 'inaccessible' }, { ...fields(9, true), phase: 'inaccessible' }],
    ['device answer without device polling', connecting(9), { type: 'device', status: 'online' }, connecting(9)],
    [
      'status for another ticket',
      pending,
      { ...(status('bound', true, 9) as { type: 'status'; value: TicketStatus; now: number }), value: { ticket_id: 8, state: 'bound', tunnel_up: true, device_id: 9 } },
      pending,
    ],
    ['status in another phase', { phase: 'owned' }, status('bound', true, 9), { phase: 'owned' }],
  ])('%s', (_name, from, event, to) => {
    expect(enrollmentReducer(from, event)).toEqual(to);
  });
});

describe('enrollment status rule', () => {
  it.each<[string, EnrollmentState, EnrollmentEvent, EnrollmentState]>([
    ['suspended wins', pending, status('bound', true, 9, 'device_suspended'), { phase: 'suspended' }],
    ['refused', pending, status('refused', false, null), { phase: 'owned' }],
    ['device owned', connecting(9), status('pending', false, null, 'device_owned'), { phase: 'owned' }],
    ['expired while pending renews', pending, status('expired', false, null), { phase: 'issuing', renewed: true }],
    ['expired while connecting without a device', connecting(null), status('expired', false, null), { phase: 'missing' }],
    ['expired while connecting with a device', connecting(9), status('expired', false, null), connecting(9, true)],
    ['still pending', pending, status('pending', false, null), pending],
    ['bound and up', pending, status('bound', true, 9), { phase: 'ready', deviceId: 9, channel: 'stable' }],
    ['bound without tunnel', pending, status('bound', false, 9), { phase: 'connecting', ...fields(9), since: 500 }],
    ['bound, up, no device', pending, status('bound', true, null), { ...fields(null), since: 500, phase: 'inaccessible' }],
    ['bound, no device after one was known', connecting(9), status('bound', false, null), { ...fields(9), phase: 'inaccessible' }],
    ['bound, no device, none known', pending, status('bound', false, null), { phase: 'connecting', ...fields(null), since: 500 }],
    ['connecting keeps since', connecting(null), status('bound', false, 9), connecting(9)],
  ])('%s', (_name, from, event, to) => {
    expect(enrollmentReducer(from, event)).toEqual(to);
  });
});

describe('enrollment screen rules', () => {
  it.each<[EnrollmentState, number | null, number]>([
    [{ phase: 'ready', deviceId: 9, channel: 'stable' }, null, 2],
    [pending, 7, 1],
    [pending, 6, 0],
    [pending, null, 0],
    [connecting(null), null, 1],
    [{ ...fields(null), phase: 'timeout' }, null, 1],
    [{ ...fields(null), phase: 'inaccessible' }, null, 1],
    [INITIAL_ENROLLMENT, 7, 0],
    [{ phase: 'limited' }, null, 0],
  ])('step of %j (copied %j) is %i', (state, copied, step) => expect(currentStep(state, copied)).toBe(step));

  it.each([
    ['/home/alice/klipper', '192.168.1.20', 'ssh alice@192.168.1.20'],
    [undefined, '192.168.1.20', 'ssh pi@192.168.1.20'],
    ['/root/klipper', 'printer.local', 'ssh pi@printer.local'],
    ['/home/alice/klipper', '[fe80::1]', null],
    ['/home/alice/klipper', '-oProxyCommand=x', null],
  ])('path %j on %s gives %j', (path, host, command) => {
    expect(sshHintCommand(host, loginFromKlipperPath(path))).toBe(command);
  });

  it('reads tickets, statuses and device lists strictly', () => {
    expect(readTicket(ticket)).toEqual(ticket);
    expect(readTicket({ ...ticket, ticket_id: 0 })).toBeNull();
    expect(readTicket({ ...ticket, install_command: 5 })).toBeNull();
    expect(readTicket({ ...ticket, expires_at: '1' })).toBeNull();
    expect(readTicketStatus({ ticket_id: 7, state: 'bound', tunnel_up: true, device_id: 3 }, 7)).toEqual({ ticket_id: 7, state: 'bound', tunnel_up: true, device_id: 3 });
    expect(readTicketStatus({ ticket_id: 8, state: 'bound', tunnel_up: true, device_id: 3 }, 7)).toBeNull();
    expect(readTicketStatus({ ticket_id: 7, state: 'odd', tunnel_up: true, device_id: 3 }, 7)).toBeNull();
    expect(readTicketStatus({ ticket_id: 7, state: 'bound', tunnel_up: 'yes', device_id: 3 }, 7)).toBeNull();
    expect(readTicketStatus({ ticket_id: 7, state: 'bound', tunnel_up: true, device_id: -3 }, 7)).toBeNull();
    expect(deviceAnswerOf({ devices: [{ id: 3, vpn: { online: true } }] }, 3)).toBe('online');
    expect(deviceAnswerOf({ devices: [{ device_id: 3, vpn: { online: 'true' } }] }, 3)).toBe('offline');
    expect(deviceAnswerOf({ devices: [] }, 3)).toBe('inaccessible');
    expect(deviceAnswerOf({ devices: {} }, 3)).toBeNull();
  });
});
