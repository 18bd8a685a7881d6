// The hub's production area: queues, orders and their parts, the overview,
// attempts, bed clearing and participation. Stateful: orders create one
// part per piece, devices lease parts, beds wait to be cleared. Switches:
// the whole area forbidden (403) or missing (404/503), an old server whose
// overview has no devices, devices whose bed-clear needs named slots, and
// devices the account may not put into production; order creation can be
// answered by script or stalled.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { Gate, type LogEntry, readJson, type Routes, Scripts, sendJson } from './http.ts';

export type ProductionRoute = 'createOrder';

const BASE = '/api/v1/production';
const SHA256 = /^[0-9a-f]{64}$/;
const SCRAP_REASONS = ['detached', 'layer_shift', 'under_extrusion', 'stringing', 'other'];

export interface FakeQueue {
  queue_id: string;
  name: string;
  priority: number;
  device_ids: number[];
}

export interface FakeOrder {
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
  printer_model_key: string | null;
  median_good_secs: number | null;
  [field: string]: unknown;
}

export interface FakeTask {
  task_id: string;
  order_id: string;
  seq: number;
  status: 'queued' | 'leased' | 'done' | 'blocked' | 'cancelled';
  attempts_made: number;
  attempt_limit: number;
  blocked_reason: string | null;
  leased_by_device_id: number | null;
}

export interface FakeDevice {
  device_id: number;
  printer_model_key: string | null;
  participating: boolean;
  bed_state: 'clear' | 'awaiting_removal';
  bed_changed_at: string | null;
  declared_slots: Record<string, unknown>[] | null;
  last_poll_slots: Record<string, unknown>[] | null;
  idle_reason: string | null;
  last_attempt: Record<string, unknown> | null;
}

type Json = Record<string, unknown>;


export class Production {
  readonly queues = new Map<string, FakeQueue>();
  readonly orders = new Map<string, FakeOrder>();
  readonly tasks = new Map<string, FakeTask>();
  readonly devices = new Map<number, FakeDevice>();
  readonly attempts: Json[] = [];
  // The hub's print records of printer history jobs (`device.id`, `history_job_id`, `mes.task_id`).
  readonly printRecords: Json[] = [];
  // The part pages beyond what the fake derives (file, attempts with snapshots).
  readonly partExtras = new Map<string, Json>();
  // Every production answer is 403, or the reads answer 404/503 (a hub without the area).
  forbidden = false;
  missing: 404 | 503 | null = null;
  // An older hub: the overview carries no `devices`.
  oldServer = false;
  // Devices whose bed-clear is refused with 400 "slots are required" unless slots are sent.
  readonly slotsRequired = new Set<number>();
  // Devices the account may not put into production (403 naming printer:production).
  readonly noProductionRights = new Set<number>();
  // One-off answers of order creation (say a 403 for a viewer), sent in place of the real one.
  readonly scripted = new Scripts<ProductionRoute>();
  // Closed, order creation answers only when it opens (the order is kept at once).
  readonly orderGate = new Gate();
  private nextId = 1;

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    const add = (method: string, path: string, handler: (input: { body: Json; match: RegExpMatchArray; query: URLSearchParams }, response: ServerResponse) => void, read = false) =>
      routes.add(method, new RegExp(`^${BASE}${path}$`), (request, response, match, entry) => this.serve(request, response, match, entry, read, handler));
    add('GET', '/queues', (_, r) => sendJson(r, 200, { queues: [...this.queues.values()].map((q) => this.queueView(q)) }), true);
    add('POST', '/queues', (i, r) => this.createQueue(i.body, r));
    add('PATCH', '/queues/([^/]+)', (i, r) => this.patch(this.queues.get(decodeURIComponent(i.match[1])), i.body, r));
    add('POST', '/queues/([^/]+)/devices', (i, r) => this.attach(decodeURIComponent(i.match[1]), i.body, r));
    add('DELETE', '/queues/([^/]+)/devices/([^/]+)', (i, r) => this.detach(decodeURIComponent(i.match[1]), Number(decodeURIComponent(i.match[2])), r));
    add('POST', '/queues/([^/]+)/orders', (i, r) => this.createQueueOrder(decodeURIComponent(i.match[1]), i.body, r));
    add('GET', '/queues/([^/]+)/tasks', (i, r) => this.queueTasks(decodeURIComponent(i.match[1]), r), true);
    add('GET', '/orders', (i, r) => this.listOrders(i.query.get('queue_id'), r), true);
    add('POST', '/orders', (i, r) => this.createOrder(i.body, r));
    add('GET', '/orders/([^/]+)', (i, r) => this.orderCard(decodeURIComponent(i.match[1]), r), true);
    add('PATCH', '/orders/([^/]+)', (i, r) => this.patchOrder(decodeURIComponent(i.match[1]), i.body, r));
    add('GET', '/orders/([^/]+)/tasks', (i, r) => this.orderTasks(decodeURIComponent(i.match[1]), r), true);
    add('POST', '/orders/([^/]+)/cancel', (i, r) => this.cancel(decodeURIComponent(i.match[1]), r));
    add('GET', '/tasks/([^/]+)', (i, r) => this.partPage(decodeURIComponent(i.match[1]), r), true);
    add('POST', '/tasks/([^/]+)/retry', (i, r) => this.retry(decodeURIComponent(i.match[1]), r));
    add('GET', '/overview', (_, r) => sendJson(r, 200, this.overview()), true);
    add('GET', '/attempts', (i, r) => this.listAttempts(i.query.get('since'), r), true);
    add('POST', '/devices/([^/]+)/bed-clear', (i, r) => this.bedClear(Number(decodeURIComponent(i.match[1])), i.body, r));
    add('PUT', '/devices/([^/]+)/participation', (i, r) => this.participation(Number(decodeURIComponent(i.match[1])), i.body, r));
    routes.add('GET', /^\/api\/v1\/print-records$/, (request, response, match, entry) =>
      this.serve(request, response, match, entry, true, (i, r) => this.printRecordsOf(i.query, r)),
    );
  }

  private printRecordsOf(query: URLSearchParams, response: ServerResponse): void {
    const device = Number(query.get('device_id'));
    const job = query.get('history_job_id');
    const records = this.printRecords.filter((record) => (record.device as Json | undefined)?.id === device && record.history_job_id === job);
    sendJson(response, 200, { data: { records }, status: 'ok' });
  }

  private async serve(
    request: IncomingMessage,
    response: ServerResponse,
    match: RegExpMatchArray,
    entry: LogEntry,
    read: boolean,
    handler: (input: { body: Json; match: RegExpMatchArray; query: URLSearchParams }, response: ServerResponse) => void,
  ): Promise<void> {
    const parsed = request.method === 'GET' || request.method === 'DELETE' ? {} : await readJson(request, entry);
    if (!this.auth.authorized(request, response)) return;
    if (this.forbidden) return sendJson(response, 403, { message: 'not a member of a company' });
    if (this.missing && read) return sendJson(response, this.missing, { error: 'not here' });
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return sendJson(response, 422, { message: 'body must be a JSON object' });
    const query = new URL(request.url ?? '/', 'https://fake.invalid').searchParams;
    handler({ body: parsed as Json, match, query }, response);
  }

  private id(prefix: string): string {
    return `${prefix}-${this.nextId++}`;
  }

  addDevice(device: Partial<FakeDevice> & { device_id: number }): FakeDevice {
    const full: FakeDevice = {
      printer_model_key: 'kx-1',
      participating: true,
      bed_state: 'clear',
      bed_changed_at: null,
      declared_slots: null,
      last_poll_slots: [{ slot: '0', material_type: 'PLA', color: '#112233', catalog_key: null }],
      idle_reason: 'empty',
      last_attempt: null,
      ...device,
    };
    this.devices.set(full.device_id, full);
    return full;
  }

  addQueue(name: string, priority = 0, deviceIds: number[] = []): FakeQueue {
    const queue = { queue_id: this.id('q'), name, priority, device_ids: deviceIds };
    this.queues.set(queue.queue_id, queue);
    return queue;
  }

  addOrder(fields: Partial<FakeOrder> & { queue_id: string; name: string; quantity: number }, attemptLimit = 3): FakeOrder {
    const order: FakeOrder = {
      order_id: this.id('o'),
      material_type: 'PLA',
      priority: 0,
      due_at: null,
      created_at: new Date().toISOString(),
      cancelled_at: null,
      gcode_hash: 'a'.repeat(64),
      printer_model_key: null,
      median_good_secs: null,
      ...fields,
    };
    this.orders.set(order.order_id, order);
    for (let seq = 1; seq <= order.quantity; seq += 1) {
      const task: FakeTask = { task_id: this.id('t'), order_id: order.order_id, seq, status: 'queued', attempts_made: 0, attempt_limit: attemptLimit, blocked_reason: null, leased_by_device_id: null };
      this.tasks.set(task.task_id, task);
    }
    return order;
  }

  tasksOf(orderId: string): FakeTask[] {
    return [...this.tasks.values()].filter((t) => t.order_id === orderId);
  }

  /** Gives the device a lease on the order's next queued part. */
  lease(deviceId: number, orderId: string): FakeTask {
    const task = this.tasksOf(orderId).find((t) => t.status === 'queued');
    if (!task) throw new Error(`order ${orderId} has no queued part`);
    task.status = 'leased';
    task.leased_by_device_id = deviceId;
    task.attempts_made += 1;
    return task;
  }

  /** Blocks a part after its attempts ran out. */
  block(taskId: string, reason = 'attempt limit reached'): void {
    const task = this.tasks.get(taskId);
    if (!task) throw new Error(`no task ${taskId}`);
    Object.assign(task, { status: 'blocked', blocked_reason: reason, leased_by_device_id: null, attempts_made: task.attempt_limit });
  }

  private counts(orderId: string) {
    const tasks = this.tasksOf(orderId);
    const count = (status: string) => tasks.filter((t) => t.status === status).length;
    return { done: count('done'), leased: count('leased'), queued: count('queued'), blocked: count('blocked') };
  }

  private queueView(queue: FakeQueue): Json {
    const orders = [...this.orders.values()].filter((o) => o.queue_id === queue.queue_id && !o.cancelled_at);
    const counts = orders.map((o) => this.counts(o.order_id)).reduce((a, c) => ({ done: a.done + c.done, leased: a.leased + c.leased, queued: a.queued + c.queued, blocked: a.blocked + c.blocked }), { done: 0, leased: 0, queued: 0, blocked: 0 });
    const idle = queue.device_ids.length === 0 ? 'no_devices' : counts.queued + counts.leased === 0 ? (counts.blocked > 0 ? 'attempt_limit_reached' : 'empty') : 'all_busy';
    return { ...queue, idle_reason: idle, counts };
  }

  private createQueue(body: Json, response: ServerResponse): void {
    if (typeof body.name !== 'string' || body.name.trim() === '' || !Number.isInteger(body.priority)) return sendJson(response, 422, { message: 'name and priority are required' });
    if ([...this.queues.values()].some((q) => q.name === body.name)) return sendJson(response, 409, { message: 'queue name taken' });
    sendJson(response, 201, this.queueView(this.addQueue(body.name, body.priority as number)));
  }

  private patch(queue: FakeQueue | undefined, body: Json, response: ServerResponse): void {
    if (!queue) return sendJson(response, 404, { message: 'no such queue' });
    if (!Number.isInteger(body.priority)) return sendJson(response, 422, { message: 'priority must be an integer' });
    queue.priority = body.priority as number;
    sendJson(response, 200, this.queueView(queue));
  }

  private attach(queueId: string, body: Json, response: ServerResponse): void {
    const queue = this.queues.get(queueId);
    if (!queue) return sendJson(response, 404, { message: 'no such queue' });
    if (!Number.isInteger(body.device_id) || (body.device_id as number) <= 0) return sendJson(response, 422, { message: 'device_id must be a positive integer' });
    if (!queue.device_ids.includes(body.device_id as number)) queue.device_ids.push(body.device_id as number);
    sendJson(response, 200, { device_ids: queue.device_ids });
  }

  private detach(queueId: string, deviceId: number, response: ServerResponse): void {
    const queue = this.queues.get(queueId);
    if (!queue) return sendJson(response, 404, { message: 'no such queue' });
    queue.device_ids = queue.device_ids.filter((id) => id !== deviceId);
    sendJson(response, 200, { device_ids: queue.device_ids });
  }

  private orderBodyProblem(body: Json): string | null {
    if (typeof body.name !== 'string' || body.name.trim() === '') return 'name is required';
    if (typeof body.gcode_hash !== 'string' || !SHA256.test(body.gcode_hash)) return 'gcode_hash must be a sha256';
    if (!Number.isInteger(body.quantity) || (body.quantity as number) < 1 || (body.quantity as number) > 1000) return 'quantity must be 1..1000';
    if (typeof body.material_type !== 'string' || body.material_type === '') return 'material_type is required';
    if (Object.values(body).some((value) => value === null)) return 'null values are not accepted';
    return null;
  }

  private createQueueOrder(queueId: string, body: Json, response: ServerResponse): void {
    if (!this.queues.has(queueId)) return sendJson(response, 404, { message: 'no such queue' });
    const problem = this.orderBodyProblem(body);
    if (problem) return sendJson(response, 422, { message: problem });
    const { name, quantity, material_type, gcode_hash, priority, due_at, attempt_limit } = body;
    const order = this.addOrder({ queue_id: queueId, name: name as string, quantity: quantity as number, material_type: material_type as string, gcode_hash: gcode_hash as string, priority: (priority as number) ?? 0, due_at: (due_at as string) ?? null, material_price_per_kg: body.material_price_per_kg, material_currency: body.material_currency }, (attempt_limit as number) ?? 3);
    sendJson(response, 201, order);
  }

  private createOrder(body: Json, response: ServerResponse): void {
    if (this.scripted.answer('createOrder', response)) return;
    const problem = this.orderBodyProblem(body) ?? (typeof body.printer_model_key === 'string' && body.printer_model_key !== '' ? null : 'printer_model_key is required');
    if (problem) return sendJson(response, 422, { message: problem });
    const order = this.addOrder({ queue_id: 'fleet', name: body.name as string, quantity: body.quantity as number, material_type: body.material_type as string, gcode_hash: body.gcode_hash as string, printer_model_key: body.printer_model_key as string, due_at: (body.due_at as string) ?? null });
    void this.orderGate.pass().then(() => response.destroyed || sendJson(response, 201, order));
  }

  private listOrders(queueId: string | null, response: ServerResponse): void {
    const orders = [...this.orders.values()].filter((o) => queueId === null || o.queue_id === queueId);
    sendJson(response, 200, { orders });
  }

  private cost(orderId: string) {
    const attempts = this.attempts.filter((a) => this.tasks.get(a.task_id as string)?.order_id === orderId);
    const line = (result: string | null) => {
      const of = attempts.filter((a) => result === null || a.result === result);
      const grams = of.reduce((sum, a) => sum + (typeof a.grams === 'number' ? a.grams : 0), 0);
      return { attempts: of.length, grams, cost: of.length === 0 ? null : Math.round(grams * 2.5) / 100 };
    };
    return { good: line('good'), scrap: line('scrap'), rework: line('rework'), total: line(null), unmeasured_attempts: attempts.filter((a) => typeof a.grams !== 'number').length };
  }

  private orderCard(orderId: string, response: ServerResponse): void {
    const order = this.orders.get(orderId);
    if (!order) return sendJson(response, 404, { message: 'no such order' });
    sendJson(response, 200, { order, cost: this.cost(orderId), currency: 'EUR' });
  }

  private patchOrder(orderId: string, body: Json, response: ServerResponse): void {
    const order = this.orders.get(orderId);
    if (!order) return sendJson(response, 404, { message: 'no such order' });
    if (order.cancelled_at) return sendJson(response, 409, { message: 'Order is cancelled' });
    if (!Number.isInteger(body.priority) || Math.abs(body.priority as number) > 1000) return sendJson(response, 422, { message: 'priority must be -1000..1000' });
    order.priority = body.priority as number;
    sendJson(response, 200, order);
  }

  private orderTasks(orderId: string, response: ServerResponse): void {
    if (!this.orders.has(orderId)) return sendJson(response, 404, { message: 'no such order' });
    sendJson(response, 200, { tasks: this.tasksOf(orderId).map(({ order_id: _, ...task }) => task) });
  }

  private queueTasks(queueId: string, response: ServerResponse): void {
    const queue = this.queues.get(queueId);
    if (!queue) return sendJson(response, 404, { message: 'no such queue' });
    const orders = [...this.orders.values()].filter((o) => o.queue_id === queueId && !o.cancelled_at).map((o) => o.order_id);
    const tasks = [...this.tasks.values()].filter((t) => orders.includes(t.order_id)).map(({ order_id: _, ...task }) => task);
    sendJson(response, 200, { tasks, idle_reason: this.queueView(queue).idle_reason });
  }

  private cancel(orderId: string, response: ServerResponse): void {
    const order = this.orders.get(orderId);
    if (!order) return sendJson(response, 404, { message: 'no such order' });
    if (order.cancelled_at) return sendJson(response, 409, { message: 'Order is cancelled' });
    order.cancelled_at = new Date().toISOString();
    let cancelled = 0;
    const stillPrinting: { device_id: number }[] = [];
    for (const task of this.tasksOf(orderId)) {
      if (task.status === 'queued' || task.status === 'blocked') {
        task.status = 'cancelled';
        cancelled += 1;
      } else if (task.status === 'leased' && task.leased_by_device_id !== null) stillPrinting.push({ device_id: task.leased_by_device_id });
    }
    sendJson(response, 200, { order, cancelled_tasks: cancelled, still_printing: stillPrinting });
  }

  private retry(taskId: string, response: ServerResponse): void {
    const task = this.tasks.get(taskId);
    if (!task) return sendJson(response, 404, { message: 'no such part' });
    if (this.orders.get(task.order_id)?.cancelled_at) return sendJson(response, 409, { message: 'Order is cancelled' });
    if (task.status !== 'blocked') return sendJson(response, 409, { message: 'part is not blocked' });
    Object.assign(task, { status: 'queued', blocked_reason: null, attempts_made: 0 });
    sendJson(response, 200, task);
  }

  private partPage(taskId: string, response: ServerResponse): void {
    const task = this.tasks.get(taskId);
    if (!task) return sendJson(response, 404, { message: 'no such part' });
    const order = this.orders.get(task.order_id)!;
    const attempts = this.attempts.filter((a) => a.task_id === taskId);
    const { order_id: _, ...taskView } = task;
    sendJson(response, 200, { task: taskView, order, cost: this.cost(task.order_id), currency: 'EUR', attempts, file: { filename: `${order.name}.gcode`, layer_height_mm: 0.2, nozzle_mm: 0.4 }, ...this.partExtras.get(taskId) });
  }

  private leases(): Json[] {
    return [...this.tasks.values()]
      .filter((t) => t.status === 'leased' && t.leased_by_device_id !== null)
      .map((t) => {
        const order = this.orders.get(t.order_id)!;
        return { device_id: t.leased_by_device_id, task_id: t.task_id, order_id: order.order_id, queue_id: order.queue_id, order_name: order.name, seq: t.seq, order_quantity: order.quantity, attempts_made: t.attempts_made, attempt_limit: t.attempt_limit, order_cancelled: order.cancelled_at !== null };
      });
  }

  overview(): Json {
    const open = [...this.orders.values()].filter((o) => !o.cancelled_at && this.tasksOf(o.order_id).some((t) => t.status !== 'done' && t.status !== 'cancelled'));
    const blocked = [...this.tasks.values()]
      .filter((t) => t.status === 'blocked')
      .map((t) => {
        const order = this.orders.get(t.order_id)!;
        return { task_id: t.task_id, queue_id: order.queue_id, order_name: order.name, seq: t.seq, blocked_reason: t.blocked_reason };
      });
    return {
      generated_at: new Date().toISOString(),
      queues: [...this.queues.values()].map((q) => this.queueView(q)),
      orders: open.map((o) => ({ ...o, counts: this.counts(o.order_id) })),
      leases: this.leases(),
      blocked,
      bed_gate: true,
      ...(this.oldServer ? {} : { devices: [...this.devices.values()].map((d) => ({ ...d, last_poll_slot_count: d.last_poll_slots?.length ?? 0 })) }),
    };
  }

  private listAttempts(since: string | null, response: ServerResponse): void {
    const from = Date.parse(since ?? '');
    if (Number.isNaN(from)) return sendJson(response, 422, { message: 'since must be an ISO time' });
    sendJson(response, 200, { attempts: this.attempts.filter((a) => Date.parse((a.created_at as string) ?? '') >= from), truncated: false });
  }

  private bedClear(deviceId: number, body: Json, response: ServerResponse): void {
    const device = this.devices.get(deviceId);
    if (!device) return sendJson(response, 404, { message: 'no such device' });
    const { verdict, scrap_reason: reason, scrap_note: note, slots } = body;
    if (!['verdict', 'scrap_reason', 'scrap_note', 'slots'].every((key) => key in body)) return sendJson(response, 422, { message: 'verdict, scrap_reason, scrap_note and slots are required' });
    if (verdict !== null && verdict !== 'good' && verdict !== 'scrap') return sendJson(response, 422, { message: 'bad verdict' });
    if (reason !== null && !SCRAP_REASONS.includes(reason as string)) return sendJson(response, 422, { message: 'bad scrap reason' });
    if ((reason === 'other') !== (typeof note === 'string' && note.trim() !== '')) return sendJson(response, 422, { message: 'a note goes with reason other' });
    if (slots !== null && !Array.isArray(slots)) return sendJson(response, 422, { message: 'slots must be a list' });
    if (this.slotsRequired.has(deviceId) && !Array.isArray(slots)) return sendJson(response, 400, { message: 'slots are required: the printer reports no material' });
    const pending = device.last_attempt && device.last_attempt.on_bed && device.last_attempt.verdict === null;
    if (pending && verdict === null) return sendJson(response, 422, { message: 'verdict is required for the part on the bed' });
    if (pending) {
      const task = this.tasks.get(device.last_attempt!.task_id as string);
      if (task) {
        task.status = verdict === 'good' ? 'done' : task.attempts_made >= task.attempt_limit ? 'blocked' : 'queued';
        if (task.status === 'blocked') task.blocked_reason = 'attempt limit reached';
        task.leased_by_device_id = null;
      }
      device.last_attempt = { ...device.last_attempt, on_bed: false, verdict };
    }
    if (Array.isArray(slots)) device.declared_slots = slots as Json[];
    device.bed_state = 'clear';
    device.bed_changed_at = new Date().toISOString();
    sendJson(response, 200, { device_id: deviceId, bed_state: 'clear' });
  }

  private participation(deviceId: number, body: Json, response: ServerResponse): void {
    const device = this.devices.get(deviceId);
    if (!device) return sendJson(response, 404, { message: 'no such device' });
    if (typeof body.participating !== 'boolean') return sendJson(response, 422, { message: 'participating must be a boolean' });
    if (body.participating && this.noProductionRights.has(deviceId)) return sendJson(response, 403, { message: 'missing permission printer:production' });
    if (body.participating && !device.printer_model_key) return sendJson(response, 400, { message: 'printer_model_key is required' });
    device.participating = body.participating;
    sendJson(response, 200, { participating: device.participating });
  }

  /** Records a finished attempt of a leased part: the bed is occupied until cleared. */
  finish(deviceId: number, result: 'good' | 'scrap' | 'rework', grams: number | null, endedAt = new Date()): Json {
    const task = [...this.tasks.values()].find((t) => t.status === 'leased' && t.leased_by_device_id === deviceId);
    if (!task) throw new Error(`device ${deviceId} holds no lease`);
    const order = this.orders.get(task.order_id)!;
    const started = new Date(endedAt.getTime() - 3_600_000);
    const attempt: Json = {
      attempt_id: randomUUID(),
      task_id: task.task_id,
      device_id: deviceId,
      created_at: started.toISOString(),
      started_at: started.toISOString(),
      ended_at: endedAt.toISOString(),
      duration_secs: 3600,
      grams,
      result,
      verdict: null,
      verdict_by_name: null,
      verdict_notes: null,
      scrap_reason: null,
      slot_snapshot: { material_source: 'sensors', slots: [{ slot: '0', material_type: order.material_type, color: '#112233', catalog_key: null, spool_code: null }] },
      remaining_unchecked: true,
      cost: grams === null ? null : Math.round(grams * 2.5) / 100,
      currency: 'EUR',
      printer_model_key: this.devices.get(deviceId)?.printer_model_key ?? null,
      regulation_version: 2,
    };
    this.attempts.push(attempt);
    // The lease ends with the print; the part waits on the bed for its verdict.
    task.leased_by_device_id = null;
    task.status = result === 'good' ? 'done' : 'queued';
    const device = this.devices.get(deviceId);
    if (device) {
      device.bed_state = 'awaiting_removal';
      device.bed_changed_at = endedAt.toISOString();
      device.last_attempt = { task_id: task.task_id, on_bed: true, order_name: order.name, seq: task.seq, order_quantity: order.quantity, verdict: null };
    }
    return attempt;
  }
}
