// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const shell = vi.hoisted(() => ({ inShell: true, invoke: vi.fn() }));
vi.mock('../../framework', () => ({ isBackendAvailable: () => shell.inShell, invoke: shell.invoke }));

import { chooseTransport, installFetchRouter, routedFetch } from './fetchRouter';

describe('chooseTransport', () => {
  beforeEach(() => {
    shell.inShell = true;
  });

  it.each([
    ['http://10.1.2.3:7125/server/info', 'printer'],
    ['http://192.168.0.5/', 'printer'],
    ['http://172.20.0.1/', 'printer'],
    ['http://100.64.0.7:7200/', 'printer'],
    ['http://127.0.0.2:7125/', 'printer'],
    ['http://172.32.0.1/', 'plugin-http'],
    ['http://100.128.0.1/', 'plugin-http'],
    ['http://printer.local:7125/', 'plugin-http'],
    ['http://[::1]:7125/', 'plugin-http'],
    ['http://0xa.0.0.1/', 'printer'],
    ['http://010.0.0.1/', 'plugin-http'],
    ['https://localhost/', 'plugin-http'],
    ['https://hub.kelvora.tech/api/v1/devices', 'plugin-http'],
    ['http://127.0.0.1:7125/', 'browser'],
    ['http://127.0.0.15/', 'browser'],
    ['http://localhost:7125/', 'browser'],
    ['http://0.0.0.0:80/', 'browser'],
    ['HTTP://10.0.0.5/', 'browser'],
    ['blob:kelvora://localhost/1', 'browser'],
    ['data:text/plain,hi', 'browser'],
    ['ipc://localhost/printer_fetch', 'browser'],
  ])('%s goes to %s', (url, transport) => {
    expect(chooseTransport(url)).toBe(transport);
  });

  it('reads URL objects by their normalised href', () => {
    expect(chooseTransport(new URL('HTTP://10.0.0.5/'))).toBe('printer');
  });

  it('keeps form-data bodies on the web view, but not a request whose body is a stream', () => {
    const form = new FormData();
    form.append('file', 'x');
    const url = 'http://10.0.0.5/server/files/upload';
    expect(chooseTransport(url, { method: 'POST', body: form })).toBe('browser');
    expect(chooseTransport(new Request(url, { method: 'POST', body: form }))).toBe('printer');
  });

  it('sends everything to the web view outside the shell', () => {
    shell.inShell = false;
    expect(chooseTransport('http://10.0.0.5/')).toBe('browser');
    expect(chooseTransport('https://hub.kelvora.tech/')).toBe('browser');
  });
});

describe('routedFetch', () => {
  const webViewFetch = vi.fn(async () => new Response('ok'));

  beforeEach(() => {
    delete window.__KELVORAHUB_ORIGINAL_FETCH__;
    window.fetch = webViewFetch as unknown as typeof fetch;
    webViewFetch.mockClear();
    shell.invoke.mockReset();
  });
  afterEach(() => {
    shell.inShell = true;
  });

  it('strips Origin and User-Agent on the web view and installs only once', async () => {
    shell.inShell = false;
    installFetchRouter();
    installFetchRouter();
    expect(window.__KELVORAHUB_ORIGINAL_FETCH__).not.toBe(routedFetch);
    await window.fetch(new Request('http://10.0.0.5/', { headers: { 'X-A': '1', Origin: 'x' } }), {
      headers: { 'User-Agent': 'y', 'X-B': '2' },
    });
    const init = (webViewFetch.mock.calls[0] as unknown[])[1] as RequestInit;
    const headers = new Headers(init.headers);
    expect([...headers.keys()].sort()).toEqual(['x-a', 'x-b']);
  });

  it('carries a printer request as a frame and streams a large body through reads', async () => {
    const reply = (head: object, body: number[]) => {
      const headBytes = new TextEncoder().encode(JSON.stringify(head));
      const out = new Uint8Array(4 + headBytes.length + body.length);
      new DataView(out.buffer).setUint32(0, headBytes.length);
      out.set(headBytes, 4);
      out.set(body, 4 + headBytes.length);
      return out.buffer;
    };
    let sentHead: { id: string; method: string; url: string; headers: [string, string][] } | undefined;
    shell.invoke.mockImplementation(async (command: string, args: unknown) => {
      if (command === 'printer_fetch') {
        const bytes = args as Uint8Array;
        const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0);
        sentHead = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)));
        expect(new TextDecoder().decode(bytes.subarray(4 + length))).toBe('{"a":1}');
        return reply({ status: 200, statusText: 'OK', url: 'http://10.0.0.5/x', headers: [['x-h', 'v']], done: false }, [104]);
      }
      if (command === 'printer_fetch_read') return new Uint8Array([105, 1]).buffer;
      throw new Error(`unexpected ${command}`);
    });
    const response = await routedFetch('http://10.0.0.5/x', {
      method: 'POST',
      body: '{"a":1}',
      headers: { 'Content-Type': 'application/json' },
    });
    expect(sentHead?.method).toBe('POST');
    expect(sentHead?.headers).toContainEqual(['content-type', 'application/json']);
    expect(response.url).toBe('http://10.0.0.5/x');
    expect(response.headers.get('x-h')).toBe('v');
    expect(await response.text()).toBe('hi');
    expect(shell.invoke).not.toHaveBeenCalledWith('printer_fetch_cancel', expect.anything());
  });

  it('rejects a printer request at once when already aborted, and with a TypeError on a gateway error', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(routedFetch('http://10.0.0.5/', { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(shell.invoke).not.toHaveBeenCalled();
    shell.invoke.mockRejectedValue('url not allowed');
    await expect(routedFetch('http://10.0.0.5/')).rejects.toEqual(new TypeError('url not allowed'));
  });

  const frameOf = (head: object, body: number[] = []) => {
    const headBytes = new TextEncoder().encode(JSON.stringify(head));
    const out = new Uint8Array(4 + headBytes.length + body.length);
    new DataView(out.buffer).setUint32(0, headBytes.length);
    out.set(headBytes, 4);
    out.set(body, 4 + headBytes.length);
    return out.buffer;
  };
  const cancels = () => shell.invoke.mock.calls.filter(([command]) => command === 'printer_fetch_cancel');

  it('cancels the gateway request once when a streamed body is aborted, and for an unfinished bodiless answer', async () => {
    shell.invoke.mockImplementation(async (command: string) => {
      if (command === 'printer_fetch') return frameOf({ status: 200, statusText: 'OK', url: 'u', headers: [], done: false }, [1]);
      if (command === 'printer_fetch_read') return new Promise(() => {});
      return null;
    });
    const controller = new AbortController();
    const response = await routedFetch('http://10.0.0.5/big', { signal: controller.signal });
    const reader = response.body!.getReader();
    await reader.read();
    controller.abort();
    controller.abort();
    await expect(reader.read()).rejects.toMatchObject({ name: 'AbortError' });
    expect(cancels()).toHaveLength(1);

    shell.invoke.mockImplementation(async (command: string) =>
      command === 'printer_fetch' ? frameOf({ status: 204, statusText: 'No Content', url: 'u', headers: [], done: false }) : null,
    );
    const empty = await routedFetch('http://10.0.0.5/none');
    expect(empty.status).toBe(204);
    expect(empty.body).toBeNull();
    expect(cancels()).toHaveLength(2);
  });

  const sentIds = (command: string) => shell.invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args);
  const idOfFrame = (bytes: Uint8Array) => {
    const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0);
    return (JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length))) as { id: string }).id;
  };

  it('rejects at once when aborted while the gateway call is pending, and cancels that request id', async () => {
    let answer: (value: unknown) => void = () => undefined;
    shell.invoke.mockImplementation((command: string) =>
      command === 'printer_fetch' ? new Promise((_resolve, reject) => (answer = () => reject('Request aborted'))) : Promise.resolve(null),
    );
    const controller = new AbortController();
    const pending = routedFetch('http://10.0.0.5/slow', { signal: controller.signal });
    await vi.waitFor(() => expect(sentIds('printer_fetch')).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    const id = idOfFrame(sentIds('printer_fetch')[0] as Uint8Array);
    expect(sentIds('printer_fetch_cancel')).toEqual([{ id }]);
    answer(undefined);
  });

  it.each([
    ['a small answer', 200, [111, 107], 'ok'],
    ['a finished 204', 204, [], null],
  ])('sends nothing after %s', async (_name, status, body, text) => {
    shell.invoke.mockImplementation(async () => frameOf({ status, statusText: '', url: 'u', headers: [], done: true }, body));
    const response = await routedFetch('http://10.0.0.5/small');
    expect(text === null ? response.body : await response.text()).toBe(text);
    expect(shell.invoke.mock.calls.map(([command]) => command)).toEqual(['printer_fetch']);
  });

  it('reads a streamed body batch by batch to the done byte and cancels when the reader gives up', async () => {
    const batches = [
      [2, 0],
      [3, 4, 1],
    ];
    shell.invoke.mockImplementation(async (command: string) => {
      if (command === 'printer_fetch') return frameOf({ status: 200, statusText: 'OK', url: 'u', headers: [], done: false }, [1]);
      if (command === 'printer_fetch_read') return new Uint8Array(batches.shift()!).buffer;
      return null;
    });
    const whole = await routedFetch('http://10.0.0.5/stream');
    expect([...new Uint8Array(await whole.arrayBuffer())]).toEqual([1, 2, 3, 4]);
    expect(sentIds('printer_fetch_read')).toHaveLength(2);
    expect(cancels()).toHaveLength(0);

    batches.push([5, 0]);
    const partial = await routedFetch('http://10.0.0.5/stream');
    const reader = partial.body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(cancels()).toHaveLength(1);
  });

  it('hands each batch to the reader as the gateway answered it, without a copy', async () => {
    const replies = [new Uint8Array([7, 8, 9, 0]).buffer, new Uint8Array([10, 1]).buffer];
    const answered = [...replies];
    shell.invoke.mockImplementation(async (command: string) => {
      if (command === 'printer_fetch') return frameOf({ status: 200, statusText: 'OK', url: 'u', headers: [], done: false }, []);
      if (command === 'printer_fetch_read') return replies.shift()!;
      return null;
    });
    const reader = (await routedFetch('http://10.0.0.5/stream')).body!.getReader();
    const chunks: Uint8Array[] = [];
    for (let read = await reader.read(); !read.done; read = await reader.read()) chunks.push(read.value);
    expect(chunks.map((chunk, i) => chunk.buffer === answered[i])).toEqual([true, true]);
    expect(chunks.map((chunk) => [...chunk])).toEqual([[7, 8, 9], [10]]);
  });

  it('sends other requests through the HTTP facility and reads the body to its end marker', async () => {
    const reads = [new Uint8Array([111, 107, 0]), new Uint8Array([33, 1])];
    shell.invoke.mockImplementation(async (command: string, args: Record<string, unknown>) => {
      if (command === 'plugin:http|fetch') {
        const config = args.clientConfig as { method: string; url: string; headers: [string, string][]; data: number[] };
        expect(config.method).toBe('POST');
        expect(config.url).toBe('https://hub.kelvora.tech/x');
        expect(config.headers).toContainEqual(['x-app-source', 'KelvoraHub']);
        expect(config.data).toEqual([123, 125]);
        return 7;
      }
      if (command === 'plugin:http|fetch_send') {
        expect(args).toEqual({ rid: 7 });
        return { status: 201, statusText: 'Created', url: 'https://hub.kelvora.tech/x', headers: [['a', 'b']], rid: 8 };
      }
      if (command === 'plugin:http|fetch_read_body') return reads.shift()!.buffer;
      return null;
    });
    const response = await routedFetch('https://hub.kelvora.tech/x', {
      method: 'POST',
      body: '{}',
      headers: { 'x-app-source': 'KelvoraHub' },
    });
    expect(response.status).toBe(201);
    expect(response.headers.get('a')).toBe('b');
    expect(await response.text()).toBe('ok!');
  });
});
