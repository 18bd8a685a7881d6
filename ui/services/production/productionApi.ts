// The hub's production API: queues, orders, parts, the overview, attempts,
// bed clearing and participation. One operation per endpoint; reads that a
// server may not offer answer `Unavailable`.
import { hubDelete, hubGet, hubPatch, hubPost, hubPut } from '../hub/apiClient';
import { asObject } from '../../kit/wire';
import { unwrapEnvelope } from '../hub/apiEnvelope';
import { orUnavailable, type Unavailable } from '../hub/errors';

const BASE = '/api/v1/production';

export const PRIORITY_MIN = -1000;
export const PRIORITY_MAX = 1000;
export const SCRAP_REASONS = ['detached', 'layer_shift', 'under_extrusion', 'stringing', 'other'] as const;
export type ScrapReason = (typeof SCRAP_REASONS)[number];

export type IdleReason = 'empty' | 'no_devices' | 'attempt_limit_reached' | 'all_busy' | 'no_material' | 'not_participating' | 'bed_not_clear' | 'no_compatible_work';

export interface Counts {
  queued: number;
  leased: number;
  done: number;
  blocked: number;
}

export interface Queue {
  queue_id: string;
  name: string;
  priority: number;
  device_ids: number[];
  idle_reason?: IdleReason | string;
  counts?: Counts;
  [field: string]: unknown;
}

export interface Order {
  order_id: string;
  queue_id: string;
  name: string;
  quantity: number;
  material_type: string;
  priority: number;
  due_at: string | null;
  created_at: string;
  cancelled_at: string | null;
  gcode_hash: string;
  printer_model_key?: string | null;
  counts?: Counts;
  median_good_secs?: number | null;
  [field: string]: unknown;
}

export interface CostLine {
  attempts: number;
  grams: number;
  cost: number | null;
}

export interface Cost {
  good: CostLine;
  scrap: CostLine;
  rework: CostLine;
  total: CostLine;
  unmeasured_attempts: number;
}

export interface OrderCard {
  order: Order;
  cost: Cost;
  currency: string | null;
}

export type TaskStatus = 'queued' | 'leased' | 'done' | 'blocked' | 'cancelled';

export interface Task {
  task_id: string;
  seq: number;
  status: TaskStatus | string;
  attempts_made: number;
  attempt_limit: number;
  blocked_reason: string | null;
  leased_by_device_id: number | null;
  [field: string]: unknown;
}

export interface Lease {
  device_id: number;
  task_id: string;
  order_id: string;
  queue_id: string;
  order_name: string;
  seq: number;
  order_quantity: number;
  attempts_made: number;
  attempt_limit: number;
  order_cancelled: boolean;
}

export interface BlockedTask {
  task_id: string;
  queue_id: string;
  order_name: string;
  seq: number;
  blocked_reason: string | null;
}

export interface Slot {
  slot?: string;
  material_type: string;
  color: string | null;
  catalog_key?: string | null;
  spool_code?: string | null;
}

export interface LastAttempt {
  task_id: string;
  on_bed: boolean;
  order_name: string;
  seq: number;
  order_quantity: number;
  verdict: string | null;
}

export interface ProductionDevice {
  device_id: number;
  printer_model_key: string | null;
  participating: boolean;
  bed_state: 'clear' | 'awaiting_removal';
  bed_changed_at: string | null;
  declared_slots: Slot[] | null;
  last_poll_slot_count: number | null;
  last_poll_slots: Slot[] | null;
  idle_reason: string | null;
  last_attempt: LastAttempt | null;
}

export interface Overview {
  generated_at: string | null;
  queues: Queue[];
  orders: Order[];
  leases: Lease[];
  blocked: BlockedTask[];
  devices: ProductionDevice[] | null;
  bed_gate: boolean | null;
}

export interface Attempt {
  attempt_id: string;
  device_id: number;
  created_at: string | null;
  started_at: string | null;
  ended_at: string | null;
  duration_secs: number | null;
  grams: number | null;
  result: 'good' | 'scrap' | 'rework' | string;
  verdict: string | null;
  verdict_by_name?: string | null;
  verdict_notes?: string | null;
  scrap_reason?: string | null;
  slot_snapshot?: { material_source: 'sensors' | 'operator' | string; slots: Slot[] } | null;
  remaining_unchecked?: boolean;
  cost?: number | null;
  currency?: string | null;
  printer_model_key?: string | null;
  regulation_version?: string | number | null;
  [field: string]: unknown;
}

export interface PartFile {
  filename: string;
  layer_height_mm: number | null;
  nozzle_mm: number | null;
}

export interface PartPageData {
  task: Task;
  order: Order;
  file: PartFile | null;
  attempts: Attempt[];
  cost: Cost;
  currency: string | null;
}

export interface BedClearRequest {
  verdict: 'good' | 'scrap' | null;
  scrap_reason: ScrapReason | null;
  scrap_note: string | null;
  slots: { slot: string; material_type: string; color: string | null; catalog_key: string | null }[] | null;
}

export interface NewQueueOrder {
  name: string;
  gcode_hash: string;
  quantity: number;
  material_type: string;
  material_catalog_key?: string | null;
  material_price_per_kg?: number | null;
  material_currency?: string | null;
  priority?: number | null;
  due_at?: string | null;
  attempt_limit?: number | null;
  pinned_device_id?: number | null;
}

export interface NewOrder {
  name: string;
  gcode_hash: string;
  quantity: number;
  material_type: string;
  printer_model_key: string;
  due_at: string | null;
  device_ids: number[];
}

/** An id placed in a path segment. */
export const seg = (id: string | number) => encodeURIComponent(String(id));

const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const field = (answer: unknown, key: string): unknown => asObject(answer)?.[key];

/** Drops the keys whose value is null or undefined. */
export function withoutNulls<T extends object>(body: T): Partial<T> {
  return Object.fromEntries(Object.entries(body).filter(([, value]) => value !== null && value !== undefined)) as Partial<T>;
}

export const listQueues = (token: string): Promise<Queue[] | Unavailable> => orUnavailable(async () => listOf<Queue>(field(await hubGet(`${BASE}/queues`, token), 'queues')));

export const createQueue = (token: string, name: string, priority = 0) => hubPost(`${BASE}/queues`, { name, priority }, token);

export const setQueuePriority = (token: string, queueId: string, priority: number) => hubPatch(`${BASE}/queues/${seg(queueId)}`, { priority }, token);

export async function attachDevice(token: string, queueId: string, deviceId: number): Promise<number[]> {
  return listOf<number>(field(await hubPost(`${BASE}/queues/${seg(queueId)}/devices`, { device_id: deviceId }, token), 'device_ids'));
}

export async function detachDevice(token: string, queueId: string, deviceId: number): Promise<number[]> {
  return listOf<number>(field(await hubDelete(`${BASE}/queues/${seg(queueId)}/devices/${seg(deviceId)}`, token), 'device_ids'));
}

export const createQueueOrder = (token: string, queueId: string, order: NewQueueOrder) => hubPost(`${BASE}/queues/${seg(queueId)}/orders`, withoutNulls(order), token);

export const listOrders = (token: string, queueId?: string): Promise<Order[] | Unavailable> =>
  orUnavailable(async () => {
    const query = queueId === undefined ? '' : `?queue_id=${encodeURIComponent(queueId)}`;
    return listOf<Order>(field(await hubGet(`${BASE}/orders${query}`, token), 'orders'));
  });

export const getOrderCard = (token: string, orderId: string) => hubGet<OrderCard>(`${BASE}/orders/${seg(orderId)}`, token);

export const listOrderTasks = (token: string, orderId: string): Promise<Task[] | Unavailable> =>
  orUnavailable(async () => listOf<Task>(field(await hubGet(`${BASE}/orders/${seg(orderId)}/tasks`, token), 'tasks')));

export const getQueueTasks = (token: string, queueId: string): Promise<{ tasks: Task[]; idle_reason: string } | Unavailable> =>
  orUnavailable(async () => {
    const answer = await hubGet(`${BASE}/queues/${seg(queueId)}/tasks`, token);
    const idle = field(answer, 'idle_reason');
    return { tasks: listOf<Task>(field(answer, 'tasks')), idle_reason: typeof idle === 'string' ? idle : 'empty' };
  });

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/** Slots as the hub sent them, each with a text material (the dialogs trim and compare it). */
function normaliseSlots(value: unknown): Slot[] | null {
  if (!Array.isArray(value)) return null;
  return value.map((raw) => {
    const slot = asObject(raw) ?? {};
    return { ...slot, material_type: typeof slot.material_type === 'string' ? slot.material_type : '', color: textOrNull(slot.color) } as Slot;
  });
}

function normaliseDevice(raw: unknown): ProductionDevice {
  const d = asObject(raw) ?? {};
  const model = d.printer_model_key;
  const count = d.last_poll_slot_count;
  return {
    device_id: Number(d.device_id),
    printer_model_key: typeof model === 'string' && model !== '' ? model : null,
    participating: d.participating === true,
    bed_state: d.bed_state === 'clear' ? 'clear' : 'awaiting_removal',
    bed_changed_at: textOrNull(d.bed_changed_at),
    declared_slots: normaliseSlots(d.declared_slots),
    last_poll_slot_count: Number.isInteger(count) && (count as number) >= 0 ? (count as number) : null,
    last_poll_slots: normaliseSlots(d.last_poll_slots),
    idle_reason: (d.idle_reason as string | undefined) ?? null,
    last_attempt: (d.last_attempt as LastAttempt | undefined) ?? null,
  };
}

export function normaliseOverview(raw: unknown): Overview {
  const o = asObject(raw) ?? {};
  return {
    generated_at: textOrNull(o.generated_at),
    queues: listOf<Queue>(o.queues),
    orders: listOf<Order>(o.orders),
    leases: listOf<Lease>(o.leases),
    blocked: listOf<BlockedTask>(o.blocked),
    devices: Array.isArray(o.devices) ? o.devices.map(normaliseDevice) : null,
    bed_gate: typeof o.bed_gate === 'boolean' ? o.bed_gate : null,
  };
}

export const getOverview = (token: string): Promise<Overview | Unavailable> => orUnavailable(async () => normaliseOverview(await hubGet(`${BASE}/overview`, token)));

export const listAttempts = (token: string, since: string): Promise<{ attempts: Attempt[]; truncated: boolean } | Unavailable> =>
  orUnavailable(async () => {
    const answer = await hubGet(`${BASE}/attempts?since=${encodeURIComponent(since)}`, token);
    return { attempts: listOf<Attempt>(field(answer, 'attempts')), truncated: field(answer, 'truncated') === true };
  });

export const setOrderPriority = (token: string, orderId: string, priority: number) => hubPatch(`${BASE}/orders/${seg(orderId)}`, { priority }, token);

export async function cancelOrder(token: string, orderId: string): Promise<{ order: unknown; cancelled_tasks: number; still_printing: { device_id: number }[] }> {
  const answer = await hubPost(`${BASE}/orders/${seg(orderId)}/cancel`, {}, token);
  const cancelled = field(answer, 'cancelled_tasks');
  return {
    order: field(answer, 'order'),
    cancelled_tasks: typeof cancelled === 'number' ? cancelled : 0,
    still_printing: listOf<{ device_id: number }>(field(answer, 'still_printing')),
  };
}

export const retryTask = (token: string, taskId: string) => hubPost(`${BASE}/tasks/${seg(taskId)}/retry`, {}, token);

// The production flow: beds, participation, dialog orders and part pages.

export const clearBed = (token: string, deviceId: number, request: BedClearRequest) => hubPost(`${BASE}/devices/${seg(deviceId)}/bed-clear`, request, token);

export async function setParticipation(token: string, deviceId: number, participating: boolean): Promise<void> {
  await hubPut(`${BASE}/devices/${seg(deviceId)}/participation`, { participating }, token);
}

export function createOrder(token: string, order: NewOrder): Promise<unknown> {
  const { due_at: dueAt, device_ids: deviceIds, ...rest } = order;
  const body = { ...rest, ...(dueAt ? { due_at: dueAt } : {}), ...(deviceIds.length > 0 ? { device_ids: deviceIds } : {}) };
  return hubPost(`${BASE}/orders`, body, token);
}

export async function getPartPage(token: string, taskId: string): Promise<PartPageData> {
  const answer = asObject(await hubGet(`${BASE}/tasks/${seg(taskId)}`, token));
  if (!answer || !answer.task || !answer.order || !answer.cost) throw new Error('Part page is malformed');
  return {
    task: answer.task as Task,
    order: answer.order as Order,
    cost: answer.cost as Cost,
    file: (answer.file as PartFile | undefined) ?? null,
    attempts: listOf<Attempt>(answer.attempts),
    currency: (answer.currency as string | undefined) ?? null,
  };
}

/** The hub's record of one printer job: its device and the production task it printed. */
export interface PrintRecord {
  id: string;
  deviceId: number | null;
  taskId: string | null;
}

/** The hub's print records of a printer's history job; records without an id are dropped. */
export async function readPrintRecords(token: string, deviceId: number, jobId: string): Promise<PrintRecord[]> {
  const query = new URLSearchParams({ device_id: String(deviceId), history_job_id: jobId });
  const answer = unwrapEnvelope(await hubGet(`/api/v1/print-records?${query}`, token));
  return listOf<unknown>(field(answer, 'records')).flatMap((entry) => {
    const record = asObject(entry);
    if (!record || typeof record.id !== 'string' || record.id === '') return [];
    const device = asObject(record.device)?.id;
    const task = asObject(record.mes)?.task_id;
    return [{ id: record.id, deviceId: typeof device === 'number' ? device : null, taskId: typeof task === 'string' && task !== '' ? task : null }];
  });
}
