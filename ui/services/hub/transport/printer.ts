// Page fetch over the backend's printer gateway (`printer_fetch` frames).
import { invoke } from '../../../framework';
import { abortReason, BODILESS_STATUSES, inputSignal, responseWithUrl } from '../fetchInput';

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  done: boolean;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

/** One request's lifetime: cancels the backend request at most once. */
class PrinterTransfer {
  readonly id = crypto.randomUUID();
  private active = true;
  private abortHandler: ((reason: unknown) => void) | null = null;
  private readonly onAbort = () => {
    if (!this.active || !this.signal) return;
    const handler = this.abortHandler;
    this.cancel();
    handler?.(abortReason(this.signal));
  };

  constructor(private readonly signal: AbortSignal | undefined) {
    signal?.addEventListener('abort', this.onAbort, { once: true });
  }

  get isActive(): boolean {
    return this.active;
  }

  whenAborted(handler: (reason: unknown) => void): void {
    this.abortHandler = handler;
  }

  untilAborted<T>(promise: Promise<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.whenAborted(reject);
      promise.then(resolve, reject);
    });
  }

  finish(): void {
    this.active = false;
    this.abortHandler = null;
    this.signal?.removeEventListener('abort', this.onAbort);
  }

  cancel(): void {
    if (!this.active) return;
    this.finish();
    void invoke('printer_fetch_cancel', { id: this.id }).catch(() => {});
  }
}

function frame(head: unknown, body: Uint8Array): Uint8Array {
  const headBytes = new TextEncoder().encode(JSON.stringify(head));
  const out = new Uint8Array(4 + headBytes.length + body.length);
  new DataView(out.buffer).setUint32(0, headBytes.length, false);
  out.set(headBytes, 4);
  out.set(body, 4 + headBytes.length);
  return out;
}

function splitReply(reply: ArrayBuffer): { head: FetchHead; body: Uint8Array } {
  const bytes = new Uint8Array(reply);
  const length = new DataView(reply).getUint32(0, false);
  const head = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length))) as FetchHead;
  return { head, body: bytes.subarray(4 + length) };
}

function streamedBody(transfer: PrinterTransfer, first: Uint8Array): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (first.length > 0) controller.enqueue(first);
      transfer.whenAborted((reason) => controller.error(reason));
    },
    async pull(controller) {
      let batch: ArrayBuffer;
      try {
        batch = await invoke<ArrayBuffer>('printer_fetch_read', { id: transfer.id });
      } catch (error) {
        if (transfer.isActive) {
          transfer.finish();
          controller.error(new TypeError(errorText(error)));
        }
        return;
      }
      if (!transfer.isActive) return;
      const bytes = new Uint8Array(batch);
      const done = bytes.length > 0 && bytes[bytes.length - 1] === 1;
      // Every batch is a fresh buffer of its own: the view hands it over uncopied.
      const data = bytes.subarray(0, Math.max(0, bytes.length - 1));
      if (data.length > 0) controller.enqueue(data);
      if (done) {
        transfer.finish();
        controller.close();
      }
    },
    cancel() {
      transfer.cancel();
    },
  });
}

export async function printerTransportFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const signal = inputSignal(input, init);
  if (signal?.aborted) throw abortReason(signal);
  const request = new Request(input, init);
  const body = new Uint8Array(await request.arrayBuffer());
  if (signal?.aborted) throw abortReason(signal);

  const transfer = new PrinterTransfer(signal);
  const headers = new Headers(init?.headers);
  request.headers.forEach((value, name) => {
    if (!headers.has(name)) headers.set(name, value);
  });
  const head = { id: transfer.id, method: request.method, url: request.url, headers: [...headers.entries()] };

  let reply: ArrayBuffer;
  try {
    reply = await transfer.untilAborted(invoke<ArrayBuffer>('printer_fetch', frame(head, body)));
  } catch (error) {
    if (signal?.aborted) throw abortReason(signal);
    transfer.finish();
    throw new TypeError(errorText(error), { cause: error });
  }
  if (signal?.aborted) throw abortReason(signal);

  const { head: answer, body: first } = splitReply(reply);
  let responseBody: BodyInit | null;
  if (BODILESS_STATUSES.has(answer.status)) {
    if (answer.done) transfer.finish();
    else transfer.cancel();
    responseBody = null;
  } else if (answer.done) {
    transfer.finish();
    responseBody = first as Uint8Array<ArrayBuffer>;
  } else {
    responseBody = streamedBody(transfer, first);
  }
  return responseWithUrl(responseBody, { status: answer.status, statusText: answer.statusText, headers: answer.headers }, answer.url);
}
