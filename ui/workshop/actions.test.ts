import { describe, expect, it } from 'vitest';
import { actionContext, actionItems, type ActionContext, type ContextInputs } from './actions';

const base: ActionContext = {
  state: 'idle',
  fromQueue: false,
  production: false,
  productionUnknown: false,
  canFix: false,
  canPair: true,
  remoteAccess: 'open',
  participating: false,
  queues: [],
  hasFile: false,
  hasCancelledFile: false,
  holdsRepeat: false,
};
const ids = (ctx: Partial<ActionContext>) => {
  const items = actionItems({ ...base, ...ctx });
  const more = items.find((i) => i.id === 'more');
  return { primary: items.map((i) => (i.isHeld ? `${i.id}(held)` : i.id)).join(' '), more: more?.children?.map((i) => i.id).join(' ') ?? null };
};

describe('actions by state', () => {
  it.each<[string, Partial<ActionContext>, string, string | null]>([
    ['printing, manual start: five, no more', { state: 'printing' }, 'pause zOffset open recancel cancel', null],
    ['printing from a queue', { state: 'printing', fromQueue: true }, 'pause zOffset open cancel more', 'diagnostics rename model pair remoteAccess delete'],
    ['paused', { state: 'paused' }, 'resume open cancel more', 'diagnostics rename model pair remoteAccess delete'],
    [
      'awaiting with production',
      { state: 'awaiting', production: true, participating: true, canPair: false, remoteAccess: null, queues: [{ id: 3, name: 'A', member: true }] },
      'good scrap open more',
      'diagnostics rename model participation queues delete',
    ],
    ['error', { state: 'error' }, 'whatHappened console restart more', 'diagnostics rename model pair remoteAccess delete'],
    ['muted, fixable hub printer', { state: 'muted', canFix: true, canPair: false, remoteAccess: null }, 'fix diagnostics open more', 'rename model delete'],
    ['muted', { state: 'muted' }, 'diagnostics open more', 'rename model pair remoteAccess delete'],
    [
      'not participating, cancelled file',
      { state: 'not_participating', hasCancelledFile: true, production: true },
      'restartFile newPrint open enable more',
      'moveAxes diagnostics rename model pair remoteAccess delete',
    ],
    [
      'not participating',
      { state: 'not_participating', production: true, canPair: false, remoteAccess: null },
      'newPrint open enable more',
      'moveAxes diagnostics rename model delete',
    ],
    ['idle with last file', { state: 'idle', hasFile: true }, 'repeat newPrint open moveAxes more', 'diagnostics rename model pair remoteAccess delete'],
    ['idle holding a place for repeat', { state: 'idle', holdsRepeat: true }, 'repeat(held) newPrint open moveAxes more', 'diagnostics rename model pair remoteAccess delete'],
    [
      'idle, participating: no restart option',
      { state: 'idle', hasFile: true, participating: true, production: true },
      'newPrint open moveAxes more',
      'diagnostics rename model pair remoteAccess participation delete',
    ],
    [
      'idle, production unknown: no restart option',
      { state: 'idle', hasCancelledFile: true, productionUnknown: true },
      'newPrint open moveAxes more',
      'diagnostics rename model pair remoteAccess delete',
    ],
  ])('%s', (_, ctx, primary, more) => {
    expect(ids(ctx)).toEqual({ primary, more });
  });

  it('marks danger items with their confirm label, labels queues by name and words remote access by its link', () => {
    const items = actionItems({ ...base, state: 'printing' });
    expect(items.find((i) => i.id === 'cancel')).toMatchObject({ danger: true, confirmKey: 'workshop.actions.cancelConfirm' });
    expect(items.find((i) => i.id === 'zOffset')?.children?.map((c) => c.id)).toEqual(['zDown', 'zUp']);
    const more = actionItems({ ...base, production: true, queues: [{ id: 9, name: 'PLA', member: false }], remoteAccess: 'uninstall' }).at(-1)!.children!;
    expect(more.find((i) => i.id === 'queues')?.children).toEqual([{ id: 'queue:9', labelKey: '', label: 'PLA', icon: 'queues', checked: false }]);
    expect(more.find((i) => i.id === 'remoteAccess')?.labelKey).toBe('remoteAccess.uninstall');
  });
});

describe('action context', () => {
  const files = { hasFile: false, hasCancelledFile: false, holdsRepeat: false };
  const overview = { leases: [{ device_id: 7 }], queues: [{ queue_id: 2, device_ids: [7] }], devices: [{ device_id: 7, participating: true }] };
  it('reads queue work, participation and membership from the overview', () => {
    const ctx = actionContext(
      { state: 'printing', reasonKey: null, isLocal: false, deviceId: 7, accessStatus: 'nftables_not_synced', overview, wantsOverview: true, queueNames: new Map([['2', 'PLA']]) },
      files,
    );
    expect(ctx).toMatchObject({
      fromQueue: true,
      production: true,
      productionUnknown: false,
      canFix: true,
      canPair: false,
      remoteAccess: null,
      participating: true,
      queues: [{ id: 2, name: 'PLA', member: true }],
    });
  });

  it.each<[string, Partial<ContextInputs>, Partial<ActionContext>]>([
    ['local without link', { isLocal: true, deviceId: null, overview: null }, { production: false, remoteAccess: 'open', canPair: true, productionUnknown: false }],
    [
      'linked local, overview pending',
      { isLocal: true, deviceId: 7, overview: null, wantsOverview: true },
      { production: false, remoteAccess: 'uninstall', productionUnknown: true },
    ],
    ['not participating counts as its own state', { state: 'muted', reasonKey: 'production.fleet.group.not_participating' }, { state: 'not_participating' }],
  ])('%s', (_, inputs, expected) => {
    const base: ContextInputs = { state: 'idle', reasonKey: null, isLocal: false, deviceId: 7, accessStatus: undefined, overview, wantsOverview: false };
    expect(actionContext({ ...base, ...inputs }, files)).toMatchObject(expected);
  });
});
