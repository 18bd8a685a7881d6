// The queue editor: queues by priority, their printers, parts and orders,
// and the form that queues an order from a G-code file.
import { Check, X } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { usePrinterContext } from '../services/printers';
import { Button, cn, Input } from '../kit';
import { logger } from '../framework/logger';
import { fleetDisplayName, nameByDeviceId } from '../services/printers/fleetModel';
import { hubDeviceIdOf } from '../services/printers/endpoint';
import { Unavailable } from '../services/hub/errors';
import { NewOrderForm, type QueueOrderDraft } from './NewOrderForm';
import { typedPriority } from './priorityDraft';
import { CostTable, NoticeView, Panel, SELECT_CLASS, TaskList } from './parts';
import type { QueueView } from './queueView';
import * as api from '../services/production/productionApi';
import { failure, writeErrorNotice, type Notice } from '../services/production/writeErrors';

export type EditorStep = 'queue' | 'printers' | 'order' | 'done';

export function editorStep(view: QueueView, orders: api.Order[]): EditorStep {
  if (view.kind !== 'ready') return 'queue';
  if ((view.selected.device_ids ?? []).length === 0) return 'printers';
  return orders.length === 0 ? 'order' : 'done';
}

export function useQueueEditor({ token, view, reloadQueues, onWritten }: { token: string; view: QueueView; reloadQueues: () => Promise<boolean>; onWritten: () => void }) {
  const { t } = useTranslation();
  const selected = view.kind === 'ready' ? view.selected : null;
  const selectedId = selected?.queue_id ?? null;
  const [queueState, setQueueState] = useState<{ tasks: api.Task[]; idle_reason: string } | null>(null);
  const [orders, setOrders] = useState<api.Order[]>([]);
  const [card, setCard] = useState<api.OrderCard | null>(null);
  const [notice, setNotice] = useState<Notice>(null);
  const [busy, setBusy] = useState(false);

  const readSelected = useCallback(async () => {
    if (selectedId === null) return;
    const [tasks, list] = await Promise.all([api.getQueueTasks(token, selectedId).catch(() => Unavailable), api.listOrders(token, selectedId).catch(() => Unavailable)]);
    setQueueState(tasks === Unavailable ? null : tasks);
    setOrders(list === Unavailable ? [] : list);
  }, [token, selectedId]);

  useEffect(() => {
    setCard(null);
    setQueueState(null);
    void readSelected();
  }, [readSelected]);

  const write = async (operation: () => Promise<unknown>) => {
    setNotice(null);
    setBusy(true);
    try {
      await operation();
      onWritten();
      const [refreshed] = await Promise.all([reloadQueues(), readSelected()]);
      if (!refreshed) setNotice(failure(t('production.listStale')));
    } catch (error) {
      logger.warn('[production] write refused:', error);
      setNotice(writeErrorNotice(error, t));
    } finally {
      setBusy(false);
    }
  };

  const openOrder = async (orderId: string) => {
    setNotice(null);
    try {
      setCard(await api.getOrderCard(token, orderId));
    } catch (error) {
      logger.warn('[production] order card failed:', error);
      setNotice(failure(t('production.writeFailed')));
    }
  };

  return { selected, queueState, orders, card, notice, busy, write, openOrder, step: editorStep(view, orders), queueLoaded: view.kind !== 'ready' || queueState !== null };
}

export function QueueEditor({
  token,
  view,
  selectQueue,
  reloadQueues,
  onWritten,
}: {
  token: string;
  view: QueueView;
  selectQueue: (id: string) => void;
  reloadQueues: () => Promise<boolean>;
  onWritten: () => void;
}) {
  const { t } = useTranslation();
  const { printers } = usePrinterContext();
  const editor = useQueueEditor({ token, view, reloadQueues, onWritten });
  const [newName, setNewName] = useState('');
  const [attachValue, setAttachValue] = useState('');
  const { selected } = editor;
  const cloud = printers.filter((p) => p.source === 'cloud');
  const attached = selected?.device_ids ?? [];
  const steps = ['queue', 'printers', 'order'] as const;
  const stepIndex = steps.indexOf(editor.step as (typeof steps)[number]);
  const uploadTargets = attached.map((deviceId) => ({ deviceId, name: nameByDeviceId(printers, deviceId) }));

  const queueOrder = (draft: QueueOrderDraft) => (selected ? editor.write(() => api.createQueueOrder(token, selected.queue_id, draft)) : Promise.resolve());

  return (
    <div className="flex flex-col gap-4" data-testid="queue-editor">
      <NoticeView notice={editor.notice} testId="editor-notice" />
      {editor.queueLoaded && editor.step !== 'done' && (
        <Panel title={t('production.editor.gettingStarted')} data-testid="getting-started">
          <ol className="flex flex-wrap gap-3 text-[13px]">
            {steps.map((step, i) => (
              <li key={step} className={cn('flex items-center gap-1 rounded-full px-3 py-1', i === stepIndex ? 'bg-accent-purple/20 text-accent-purple' : 'bg-white/5')}>
                {i < stepIndex && <Check size={14} />}
                {t(`production.editor.steps.${step}`)}
              </li>
            ))}
          </ol>
          <p className="mt-2 text-[13px] text-muted-foreground">{t(`production.editor.stepHint.${editor.step}`)}</p>
        </Panel>
      )}
      <div className="grid gap-4 lg:grid-cols-[280px_minmax(0,1fr)]">
        <Panel title={t('production.editor.queues')}>
          <div className="flex flex-col gap-2">
            {view.kind === 'ready' &&
              view.queues.map((queue) => (
                <button
                  key={queue.queue_id}
                  type="button"
                  aria-pressed={queue.queue_id === selected?.queue_id}
                  className={cn(
                    'flex flex-col rounded-[10px] border p-2 text-left text-[13px]',
                    queue.queue_id === selected?.queue_id ? 'border-accent-purple bg-accent-purple/10' : 'border-white/10',
                  )}
                  onClick={() => selectQueue(queue.queue_id)}
                  data-testid="editor-queue"
                >
                  <span className="font-semibold">{queue.name}</span>
                  <span className="text-muted-foreground">
                    {t('production.editor.priorityOf', { value: queue.priority })} · {t('production.editor.printersCount', { n: (queue.device_ids ?? []).length })}
                  </span>
                </button>
              ))}
            <Input label={t('production.editor.queueName')} value={newName} maxLength={128} onChange={(event) => setNewName(event.target.value)} data-testid="new-queue-name" />
            <Button
              size="sm"
              disabled={editor.busy || newName.trim() === ''}
              data-testid="create-queue"
              onClick={() => {
                const name = newName.trim();
                setNewName('');
                void editor.write(() => api.createQueue(token, name, 0));
              }}
            >
              {t('production.editor.createQueue')}
            </Button>
          </div>
        </Panel>
        {selected && (
          <div className="flex flex-col gap-4">
            <Panel title={selected.name}>
              <div className="flex flex-col gap-3 text-[13px]">
                <QueuePriority value={selected.priority} onWrite={(value) => void editor.write(() => api.setQueuePriority(token, selected.queue_id, value))} />
                <div className="flex items-center gap-2">
                  <span className="font-semibold">{t('production.editor.printers')}</span>
                  <span className="rounded-full bg-white/10 px-2 text-[11px]">{t('production.editor.soon')}</span>
                </div>
                <p className="text-muted-foreground">{t('production.hint.attach')}</p>
                <div className="flex flex-wrap gap-2">
                  {attached.length === 0 && <span className="text-muted-foreground">{t('production.editor.noPrinters')}</span>}
                  {attached.map((deviceId) => (
                    <Button
                      key={deviceId}
                      size="xs"
                      variant="outline"
                      aria-label={`${nameByDeviceId(printers, deviceId)} — ${t('production.editor.removeFromQueue')}`}
                      disabled={editor.busy}
                      onClick={() => void editor.write(() => api.detachDevice(token, selected.queue_id, deviceId))}
                    >
                      {nameByDeviceId(printers, deviceId)} <X size={12} />
                    </Button>
                  ))}
                </div>
                <div className="flex flex-wrap items-end gap-2">
                  {cloud.length > 0 ? (
                    (() => {
                      const free = cloud.filter((p) => !attached.includes(hubDeviceIdOf(p) ?? -1));
                      return free.length === 0 ? (
                        <span className="text-muted-foreground">{t('production.editor.allAttached')}</span>
                      ) : (
                        <select
                          className={SELECT_CLASS}
                          value={attachValue}
                          onChange={(event) => setAttachValue(event.target.value)}
                          aria-label={t('production.editor.choosePrinter')}
                        >
                          <option value="">{t('production.editor.choosePrinter')}</option>
                          {free.map((p) => (
                            <option key={String(p.id)} value={String(hubDeviceIdOf(p))}>
                              {fleetDisplayName(p)}
                            </option>
                          ))}
                        </select>
                      );
                    })()
                  ) : (
                    <Input
                      label={t('production.editor.printerId')}
                      inputMode="numeric"
                      value={attachValue}
                      onChange={(event) => setAttachValue(event.target.value)}
                      data-testid="attach-id"
                    />
                  )}
                  <Button
                    size="sm"
                    disabled={editor.busy || !/^\d+$/.test(attachValue.trim()) || Number(attachValue) <= 0}
                    data-testid="attach-printer"
                    onClick={() => {
                      const deviceId = Number(attachValue.trim());
                      setAttachValue('');
                      void editor.write(() => api.attachDevice(token, selected.queue_id, deviceId));
                    }}
                  >
                    {t('production.editor.attach')}
                  </Button>
                </div>
              </div>
            </Panel>
            <Panel title={t('production.editor.parts')}>
              {editor.queueState === null ? (
                <div className="flex flex-col gap-2">
                  {[0, 1, 2].map((i) => (
                    <div key={i} className="h-5 animate-pulse rounded bg-white/5" />
                  ))}
                </div>
              ) : (
                <div className="flex flex-col gap-2 text-[13px]">
                  {!(editor.queueState.idle_reason === 'all_busy' && editor.queueState.tasks.length > 0) && (
                    <p
                      className={cn(['no_devices', 'no_material', 'attempt_limit_reached'].includes(editor.queueState.idle_reason) ? 'text-accent-amber' : 'text-muted-foreground')}
                    >
                      {t('production.fleet.queue.idleWhy')}
                      {t(`production.idle.${editor.queueState.idle_reason}`)}
                    </p>
                  )}
                  {editor.queueState.tasks.length === 0 ? (
                    <p className="text-muted-foreground">{t('production.editor.noParts')}</p>
                  ) : (
                    <TaskList tasks={editor.queueState.tasks} printerName={(id) => nameByDeviceId(printers, id)} />
                  )}
                </div>
              )}
            </Panel>
            <NewOrderForm busy={editor.busy} uploadTargets={uploadTargets} onSubmit={queueOrder} token={token} />
            <Panel title={t('production.editor.orders')}>
              <div className="flex flex-col gap-2">
                {editor.orders.length === 0 && <p className="text-[13px] text-muted-foreground">{t('production.editor.noOrders')}</p>}
                {editor.orders.map((order) => (
                  <button
                    key={order.order_id}
                    type="button"
                    aria-pressed={editor.card?.order.order_id === order.order_id}
                    className={cn(
                      'flex justify-between rounded-[10px] border p-2 text-left text-[13px]',
                      editor.card?.order.order_id === order.order_id ? 'border-accent-purple bg-accent-purple/10' : 'border-white/10',
                    )}
                    onClick={() => void editor.openOrder(order.order_id)}
                    data-testid="editor-order"
                  >
                    <span>{order.name}</span>
                    <span className="text-muted-foreground">
                      {t('production.editor.partsOf', { count: order.quantity })} · {order.material_type}
                    </span>
                  </button>
                ))}
                {editor.card && <CostTable cost={editor.card.cost} currency={editor.card.currency} />}
              </div>
            </Panel>
          </div>
        )}
      </div>
    </div>
  );
}

/** The queue's priority field: written on leaving it or on Enter when it reads as another integer (not clamped). */
function QueuePriority({ value, onWrite }: { value: number; onWrite: (value: number) => void }) {
  const { t } = useTranslation();
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const commit = () => {
    const typed = typedPriority(text, value);
    if (typed !== null) onWrite(typed);
  };
  return (
    <div className="flex flex-col gap-1">
      <Input
        label={t('production.editor.priority')}
        inputMode="numeric"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={commit}
        onKeyDown={(event) => event.key === 'Enter' && commit()}
        data-testid="queue-priority"
      />
      <p className="text-[12px] text-muted-foreground">{t('production.hint.priority')}</p>
    </div>
  );
}
