// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel, invoke } from './core';

const fetchMock = vi.fn<typeof fetch>();

function answer(body: BodyInit | null, status: number, type: string): Response {
  return new Response(body, { status, headers: { 'Content-Type': type } });
}

beforeEach(() => {
  delete window.__KELVORA_IPC__;
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => vi.unstubAllGlobals());

describe('invoke', () => {
  it('posts JSON arguments to the command key and resolves with the JSON answer', async () => {
    fetchMock.mockResolvedValue(answer('{"ok":[1,2]}', 200, 'application/json'));
    await expect(invoke('plugin:auth|login_native', { username: 'ада', n: 1 }, { headers: { 'x-a': 'b' } })).resolves.toEqual({
      ok: [1, 2],
    });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('ipc://localhost/plugin%3Aauth%7Clogin_native');
    expect(init).toMatchObject({
      method: 'POST',
      body: '{"username":"ада","n":1}',
      headers: { 'Content-Type': 'application/json', 'x-a': 'b' },
    });
  });

  it('sends raw bytes as they are, with the caller headers, and answers raw bytes as an ArrayBuffer', async () => {
    const bytes = new Uint8Array([0, 255, 7]);
    fetchMock.mockResolvedValue(answer(new Uint8Array([9, 8, 0]), 200, 'application/octet-stream'));
    const result = await invoke<ArrayBuffer>('printer_fetch', bytes, { headers: { 'gcode-stage-id': 's1' } });
    expect(result).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(result)]).toEqual([9, 8, 0]);
    const init = fetchMock.mock.calls[0][1]!;
    expect(init.body).toBe(bytes);
    expect(init.headers).toEqual({ 'gcode-stage-id': 's1', 'Content-Type': 'application/octet-stream' });

    const buffer = new ArrayBuffer(2);
    fetchMock.mockResolvedValue(answer('null', 200, 'application/json'));
    await expect(invoke('stage_gcode_chunk', buffer)).resolves.toBeNull();
    expect(fetchMock.mock.calls[1][1]!.body).toBe(buffer);
  });

  it('rejects with the error: parsed from JSON, else the text', async () => {
    fetchMock.mockResolvedValueOnce(answer('"Command x not found"', 400, 'application/json'));
    await expect(invoke('x')).rejects.toBe('Command x not found');
    fetchMock.mockResolvedValueOnce(answer('{"code":7}', 500, 'application/json; charset=utf-8'));
    await expect(invoke('y')).rejects.toEqual({ code: 7 });
    fetchMock.mockResolvedValueOnce(answer('plain failure', 502, 'text/plain'));
    await expect(invoke('z')).rejects.toBe('plain failure');
  });
});

describe('Channel', () => {
  it('delivers messages in index order whatever order they arrive in, and nothing after close', () => {
    const got: unknown[] = [];
    const channel = new Channel<number>((m) => got.push(m));
    const other = new Channel<number>();
    expect(other.id).toBe(channel.id + 1);
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);

    const ipc = window.__KELVORA_IPC__!;
    ipc.channel(channel.id, 2, 'c');
    ipc.channel(channel.id, 1, 'b');
    expect(got).toEqual([]);
    ipc.channel(channel.id, 0, 'a');
    expect(got).toEqual(['a', 'b', 'c']);
    ipc.channel(channel.id, 4, 'e');
    ipc.channel(channel.id, 3, 'd');
    expect(got).toEqual(['a', 'b', 'c', 'd', 'e']);

    channel.onmessage = (m) => got.push(`late ${m}`);
    ipc.channel(channel.id, 5, 'f');
    channel.close();
    ipc.channel(channel.id, 6, 'g');
    expect(got).toEqual(['a', 'b', 'c', 'd', 'e', 'late f']);
  });
});
