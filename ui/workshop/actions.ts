// Which actions a printer offers in which state: the primary list and "more". Pure.
import type { ProductionOverview } from '../services/printers/fleetModel';
import { NOT_PARTICIPATING, type ViewState } from './viewModel';

export type ActionId =
  | 'pause'
  | 'resume'
  | 'cancel'
  | 'recancel'
  | 'zOffset'
  | 'zDown'
  | 'zUp'
  | 'open'
  | 'repeat'
  | 'restartFile'
  | 'newPrint'
  | 'moveAxes'
  | 'good'
  | 'scrap'
  | 'whatHappened'
  | 'console'
  | 'restart'
  | 'fix'
  | 'diagnostics'
  | 'enable'
  | 'rename'
  | 'model'
  | 'pair'
  | 'remoteAccess'
  | 'participation'
  | 'queues'
  | 'delete'
  | 'more';

export interface ActionItem {
  id: string;
  labelKey: string;
  icon: string;
  danger?: boolean;
  confirmKey?: string;
  children?: ActionItem[];
  checked?: boolean;
  label?: string;
  isHeld?: boolean;
}

const item = (id: ActionId, labelKey: string, icon: string, confirmKey?: string): ActionItem =>
  confirmKey ? { id, labelKey, icon, danger: true, confirmKey } : { id, labelKey, icon };

const CATALOGUE: Partial<Record<ActionId, ActionItem>> = {
  pause: item('pause', 'workshop.actions.pause', 'pause'),
  resume: item('resume', 'workshop.actions.resume', 'play'),
  cancel: item('cancel', 'workshop.actions.cancel', 'cancel', 'workshop.actions.cancelConfirm'),
  recancel: item('recancel', 'workshop.actions.recancel', 'redo', 'workshop.actions.recancelConfirm'),
  zOffset: {
    ...item('zOffset', 'workshop.actions.zOffset', 'zOffset'),
    children: [item('zDown', 'workshop.actions.zDown', 'minus'), item('zUp', 'workshop.actions.zUp', 'plus')],
  },
  open: item('open', 'workshop.dock.open', 'open'),
  repeat: item('repeat', 'workshop.actions.repeat', 'redo'),
  restartFile: item('restartFile', 'workshop.actions.restartFile', 'redo'),
  newPrint: item('newPrint', 'workshop.actions.newPrint', 'plus'),
  moveAxes: item('moveAxes', 'workshop.actions.moveAxes', 'move'),
  good: item('good', 'workshop.actions.good', 'check'),
  scrap: item('scrap', 'workshop.actions.scrap', 'cancel'),
  whatHappened: item('whatHappened', 'workshop.actions.whatHappened', 'why'),
  console: item('console', 'workshop.actions.console', 'terminal'),
  restart: item('restart', 'workshop.actions.restart', 'power', 'workshop.actions.restartConfirm'),
  fix: item('fix', 'workshop.actions.fix', 'fix'),
  diagnostics: item('diagnostics', 'workshop.actions.diagnostics', 'diagnostics'),
  enable: item('enable', 'production.fleet.actions.enable', 'participation'),
  rename: item('rename', 'workshop.actions.rename', 'rename'),
  model: item('model', 'printerModel.label', 'model'),
  pair: item('pair', 'pair.action', 'pair'),
  delete: item('delete', 'printers.delete', 'delete'),
};

export type ActionState = ViewState | 'not_participating';

export interface ActionContext {
  state: ActionState;
  fromQueue: boolean;
  production: boolean;
  productionUnknown: boolean;
  canFix: boolean;
  canPair: boolean;
  remoteAccess: 'open' | 'uninstall' | null;
  participating: boolean;
  queues: { id: string | number; name: string; member: boolean }[];
  hasFile: boolean;
  hasCancelledFile: boolean;
  holdsRepeat: boolean;
}

export const manualStartAllowed = (ctx: ActionContext) => !ctx.fromQueue && !ctx.participating && !ctx.productionUnknown;

const pick = (id: ActionId) => ({ ...CATALOGUE[id]! });

function restartOption(ctx: ActionContext): ActionItem[] {
  if (!manualStartAllowed(ctx)) return [];
  if (ctx.hasCancelledFile) return [pick('restartFile')];
  if (ctx.hasFile) return [pick('repeat')];
  if (ctx.holdsRepeat) return [{ ...pick('repeat'), isHeld: true }];
  return [];
}

function primary(ctx: ActionContext): ActionItem[] {
  switch (ctx.state) {
    case 'printing':
      return manualStartAllowed(ctx)
        ? [pick('pause'), pick('zOffset'), pick('open'), pick('recancel'), pick('cancel')]
        : [pick('pause'), pick('zOffset'), pick('open'), pick('cancel')];
    case 'paused':
      return [pick('resume'), pick('open'), pick('cancel')];
    case 'awaiting':
      return [pick('good'), pick('scrap'), pick('open')];
    case 'error':
      return [pick('whatHappened'), pick('console'), pick('restart')];
    case 'muted':
      return ctx.canFix ? [pick('fix'), pick('diagnostics'), pick('open')] : [pick('diagnostics'), pick('open')];
    case 'not_participating':
      return [...restartOption(ctx), pick('newPrint'), pick('open'), pick('enable')];
    case 'idle':
      return [...restartOption(ctx), pick('newPrint'), pick('open'), pick('moveAxes')];
  }
}

function moreItems(ctx: ActionContext): ActionItem[] {
  const list: ActionItem[] = [];
  if (ctx.state === 'not_participating') list.push(pick('moveAxes'));
  if (ctx.canFix) list.push(pick('fix'));
  list.push(pick('diagnostics'), pick('rename'), pick('model'));
  if (ctx.canPair) list.push(pick('pair'));
  if (ctx.remoteAccess) list.push({ id: 'remoteAccess', labelKey: ctx.remoteAccess === 'uninstall' ? 'remoteAccess.uninstall' : 'remoteAccess.open', icon: 'pair' });
  if (ctx.production && ctx.state !== 'not_participating')
    list.push({ id: 'participation', labelKey: 'production.fleet.menu.participation', icon: 'participation', checked: ctx.participating });
  if (ctx.production && ctx.queues.length > 0)
    list.push({
      id: 'queues',
      labelKey: 'production.fleet.menu.queues',
      icon: 'queues',
      children: ctx.queues.map((q) => ({ id: `queue:${q.id}`, labelKey: '', label: q.name, icon: 'queues', checked: q.member })),
    });
  list.push(pick('delete'));
  return list;
}

/** The primary actions, with "more" appended when there are fewer than five. */
export function actionItems(ctx: ActionContext): ActionItem[] {
  const items = primary(ctx);
  if (items.length >= 5) return items;
  const taken = new Set(items.map((i) => i.id));
  const more = moreItems(ctx).filter((i) => !taken.has(i.id));
  return [...items, { id: 'more', labelKey: 'workshop.actions.more', icon: 'more', children: more }];
}

export interface ContextInputs {
  state: ViewState;
  reasonKey: string | null;
  isLocal: boolean;
  deviceId: number | null;
  accessStatus: string | undefined;
  overview: ProductionOverview | null;
  wantsOverview: boolean;
  queueNames?: ReadonlyMap<string, string>;
}

/** The action context of a printer from its view, record and the production overview. */
export function actionContext(i: ContextInputs, files: Pick<ActionContext, 'hasFile' | 'hasCancelledFile' | 'holdsRepeat'>): ActionContext {
  const devices = Array.isArray(i.overview?.devices) ? i.overview!.devices : null;
  const production = i.deviceId !== null && devices !== null;
  const device = production ? devices!.find((d) => d.device_id === i.deviceId) : undefined;
  return {
    state: i.state === 'muted' && i.reasonKey === NOT_PARTICIPATING ? 'not_participating' : i.state,
    fromQueue: i.deviceId !== null && !!i.overview?.leases.some((l) => l.device_id === i.deviceId),
    production,
    productionUnknown: i.deviceId !== null && i.wantsOverview && devices === null,
    canFix: !i.isLocal && (i.accessStatus === 'user_no_vpn_peer' || i.accessStatus === 'nftables_not_synced'),
    canPair: i.isLocal,
    remoteAccess: i.isLocal ? (i.deviceId !== null ? 'uninstall' : 'open') : null,
    participating: production && device?.participating === true,
    queues: production
      ? (i.overview?.queues ?? []).map((q) => ({
          id: q.queue_id,
          name: i.queueNames?.get(String(q.queue_id)) ?? String(q.queue_id),
          member: i.deviceId !== null && q.device_ids.includes(i.deviceId),
        }))
      : [],
    ...files,
  };
}
