// The Orders tab: every order with its state and progress, an order's parts
// and cost, and the queue editor behind "Advanced settings".
import { ChevronDown, ChevronRight } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { usePrinterContext } from '../services/printers';
import { cn } from '../kit';
import { logger } from '../framework/logger';
import { partUrl } from '../services/production/routes';
import { nameByDeviceId } from '../services/printers/fleetModel';
import { Unavailable } from '../services/hub/errors';
import { orderRows, type OrderRow } from './orderRows';
import { CostTable, countSegments, SegmentedBar, TaskList } from './parts';
import type { QueueView } from './queueView';
import { getOrderCard, getOverview, listOrders, listOrderTasks, type OrderCard, type Overview, type Task } from '../services/production/productionApi';
import { QueueEditor } from './QueueEditor';

export interface OrdersTabProps {
  token: string;
  refresh: number;
  openOrderId?: string;
  editorOpen: boolean;
  setEditorOpen: (open: boolean) => void;
  queueView: QueueView;
  selectQueue: (queueId: string) => void;
  reloadQueues: () => Promise<boolean>;
  onWritten: () => void;
}

async function orFailed<T>(read: () => Promise<T | Unavailable>, log: string): Promise<T | Unavailable> {
  try {
    return await read();
  } catch (error) {
    logger.warn(log, error);
    return Unavailable;
  }
}

export function OrdersTab(props: OrdersTabProps) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<OrderRow[] | null | 'unavailable'>(null);
  const [loading, setLoading] = useState(true);
  const [open, setOpen] = useState<string | null>(props.openOrderId ?? null);
  const { token, refresh } = props;

  const read = useCallback(async () => {
    setLoading(true);
    const [orders, overview] = await Promise.all([
      orFailed(() => listOrders(token), '[orders] список заказов не прочитался:'),
      orFailed<Overview>(() => getOverview(token), '[orders] сводка не прочиталась:'),
    ]);
    setLoading(false);
    if (orders === Unavailable) setRows((current) => (Array.isArray(current) ? current : 'unavailable'));
    else setRows(orderRows(orders, overview === Unavailable ? null : overview));
  }, [token]);

  useEffect(() => {
    void read();
  }, [read, refresh]);

  return (
    <div className="flex flex-col gap-4" data-testid="orders-tab">
      {rows === null && loading && <p>{t('production.loading')}</p>}
      {rows === 'unavailable' && <p data-testid="orders-unavailable">{t('production.ordersTab.unavailable')}</p>}
      {Array.isArray(rows) && rows.length === 0 && <p className="text-muted-foreground">{t('production.ordersTab.empty')}</p>}
      {Array.isArray(rows) && rows.length > 0 && (
        <ul className="flex flex-col gap-2" data-testid="order-list">
          {rows.map((row) => (
            <OrderRowView
              key={row.order.order_id}
              row={row}
              token={token}
              open={open === row.order.order_id}
              autoFocus={row.order.order_id === props.openOrderId}
              onToggle={() => setOpen(open === row.order.order_id ? null : row.order.order_id)}
            />
          ))}
        </ul>
      )}
      <section className="flex flex-col gap-3">
        <button
          type="button"
          className="flex items-center gap-1 self-start text-[14px] font-semibold"
          aria-expanded={props.editorOpen}
          onClick={() => props.setEditorOpen(!props.editorOpen)}
          data-testid="advanced-toggle"
        >
          {props.editorOpen ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
          {t('production.ordersTab.advanced')}
        </button>
        {props.editorOpen && <QueueEditor token={token} view={props.queueView} selectQueue={props.selectQueue} reloadQueues={props.reloadQueues} onWritten={props.onWritten} />}
      </section>
    </div>
  );
}

const STATE_TONE: Record<OrderRow['state'], string> = {
  open: 'bg-accent-purple/15 text-accent-purple',
  done: 'bg-accent-emerald/15 text-accent-emerald',
  cancelled: 'bg-white/10 text-muted-foreground',
  unknown: 'bg-white/10 text-muted-foreground',
};

function OrderRowView({ row, token, open, autoFocus, onToggle }: { row: OrderRow; token: string; open: boolean; autoFocus: boolean; onToggle: () => void }) {
  const { t, i18n } = useTranslation();
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (autoFocus) button.current?.focus();
  }, [autoFocus]);
  const { order, counts } = row;
  const due = order.due_at ? t('production.ordersTab.due', { date: new Date(order.due_at).toLocaleDateString(i18n.language, { day: 'numeric', month: 'short' }) }) : '';
  return (
    <li className="rounded-[14px] border border-white/10 bg-white/[0.03]" data-testid="order-row" data-order={order.name}>
      <button ref={button} type="button" aria-expanded={open} className="flex w-full flex-col gap-2 p-3 text-left" onClick={onToggle}>
        <span className="flex flex-wrap items-center gap-2">
          <span className="font-semibold">{order.name}</span>
          <span className="rounded-full bg-white/10 px-2 text-[12px]">{order.material_type}</span>
          <span className={cn('rounded-full px-2 text-[12px]', STATE_TONE[row.state])}>{t(`production.ordersTab.states.${row.state}`)}</span>
        </span>
        {counts && <SegmentedBar segments={countSegments(counts)} label={order.name} />}
        <span className="text-[12px] text-muted-foreground">
          {counts ? t('production.ordersTab.doneOf', { done: counts.done, qty: order.quantity }) : t('production.ordersTab.parts', { qty: order.quantity })}
          {due}
        </span>
      </button>
      {open && (
        <div className="border-t border-white/10 p-3">
          <OrderDetail token={token} orderId={order.order_id} />
        </div>
      )}
    </li>
  );
}

export function OrderDetail({ token, orderId }: { token: string; orderId: string }) {
  const { t } = useTranslation();
  const { printers } = usePrinterContext();
  const [state, setState] = useState<{ card: OrderCard | null; tasks: Task[] | null } | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      const [card, tasks] = await Promise.all([
        getOrderCard(token, orderId).catch((error: unknown) => {
          logger.warn('[orders] карточка заказа не прочиталась:', error);
          return null;
        }),
        listOrderTasks(token, orderId)
          .then((answer) => (answer === Unavailable ? null : answer))
          .catch((error: unknown) => {
            logger.warn('[orders] детали заказа не прочитались:', error);
            return null;
          }),
      ]);
      if (live) setState({ card, tasks });
    })();
    return () => {
      live = false;
    };
  }, [token, orderId]);
  if (!state) return <p>{t('production.loading')}</p>;
  if (!state.card && !state.tasks) return <p className="text-accent-rose">{t('production.ordersTab.detailFailed')}</p>;
  return (
    <div className="flex flex-col gap-3" data-testid="order-detail">
      {state.tasks ? (
        <TaskList tasks={state.tasks} printerName={(id) => nameByDeviceId(printers, id)} partLink={(task) => partUrl(task.task_id, { tab: 'orders', orderId })} />
      ) : (
        <p className="text-accent-rose">{t('production.ordersTab.tasksFailed')}</p>
      )}
      {state.card ? <CostTable cost={state.card.cost} currency={state.card.currency} /> : <p className="text-accent-rose">{t('production.ordersTab.costFailed')}</p>}
    </div>
  );
}
