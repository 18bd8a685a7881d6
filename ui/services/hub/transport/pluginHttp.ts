// Page fetch over the framework's HTTP facility (`plugin:http|…`).
//
// Commands as this client uses them:
//   fetch {clientConfig: {method, url, headers: [name, value][], data: byte list | null}} -> request id
//   fetch_send {rid: request id} -> {status, statusText, url, headers: [name, value][], rid: body id}
//   fetch_read_body {rid: body id} -> raw bytes; the last byte is 1 once the body is complete, else 0
//   fetch_cancel {rid: request id}, fetch_cancel_body {rid: body id}
import { invoke } from '../../../framework';
import { BODILESS_STATUSES, inputSignal, mergedHeaders, responseWithUrl } from '../fetchInput';

interface SendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const cancelled = () => new Error('Request cancelled');

export async function pluginHttpFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const signal = inputSignal(input, init);
  if (signal?.aborted) throw cancelled();
  const request = new Request(input, init);
  const bytes = new Uint8Array(await request.arrayBuffer());
  const clientConfig = {
    method: request.method,
    url: request.url,
    headers: [...mergedHeaders(input, init).entries()],
    data: bytes.length > 0 ? Array.from(bytes) : null,
  };
  if (signal?.aborted) throw cancelled();

  const rid = await invoke<number>('plugin:http|fetch', { clientConfig });
  const abortRequest = () => void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  signal?.addEventListener('abort', abortRequest, { once: true });
  let answer: SendAnswer;
  try {
    answer = await invoke<SendAnswer>('plugin:http|fetch_send', { rid });
  } finally {
    signal?.removeEventListener('abort', abortRequest);
  }
  if (signal?.aborted) throw cancelled();

  const bodyRid = answer.rid;
  let finished = false;
  const cancelBody = () => {
    if (finished) return;
    finished = true;
    void invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => {});
  };
  const head = { status: answer.status, statusText: answer.statusText, headers: answer.headers };
  if (BODILESS_STATUSES.has(answer.status)) {
    cancelBody();
    return responseWithUrl(null, head, answer.url);
  }
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      signal?.addEventListener(
        'abort',
        () => {
          if (finished) return;
          cancelBody();
          controller.error(cancelled());
        },
        { once: true },
      );
    },
    async pull(controller) {
      const chunk = new Uint8Array(await invoke<ArrayBuffer>('plugin:http|fetch_read_body', { rid: bodyRid }));
      if (finished) return;
      const done = chunk.length === 0 || chunk[chunk.length - 1] === 1;
      if (chunk.length > 1) controller.enqueue(chunk.slice(0, -1));
      if (done) {
        finished = true;
        controller.close();
      }
    },
    cancel: cancelBody,
  });
  return responseWithUrl(body, head, answer.url);
}
