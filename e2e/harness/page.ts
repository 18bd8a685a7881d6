// Helpers the end-to-end tests put in front of the scripts they run in the
// window: `call` posts one command as ui/framework/core.ts does and answers
// the wire form (raw answers as bytes); `ok` and `refusal` read its answer;
// `ipc()` is the page's IPC global, made as ui/framework/core.ts makes it
// when the shell has not yet; `hex` prints bytes.
/** What `call` answers for a JSON answer: the status and the answer. */
export interface Answer<T = unknown> {
  status: number;
  json: T;
}

export const call = `
  async function call(command, body, headers = {}) {
    const raw = body instanceof Uint8Array;
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST',
      body: raw ? body : JSON.stringify(body ?? {}),
      headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json', ...headers },
    });
    const type = response.headers.get('Content-Type') ?? '';
    if (type.startsWith('application/json')) return { status: response.status, json: await response.json() };
    return { status: response.status, bytes: new Uint8Array(await response.arrayBuffer()) };
  }
  async function ok(command, body) {
    const answer = await call(command, body);
    if (answer.status !== 200) throw new Error(command + ': ' + JSON.stringify(answer.json));
    return answer.json ?? answer.bytes;
  }
  async function refusal(command, body) {
    const answer = await call(command, body);
    return answer.status === 200 ? 'answered ' + JSON.stringify(answer.json) : answer.json;
  }
  // The page's IPC global as ui/framework/core.ts builds it, when the shell has not yet.
  function ipc() {
    return window.__KELVORA_IPC__ ?? (window.__KELVORA_IPC__ = {
      nextId: 1, channels: new Map(), eventHandlers: new Map(),
      event(name, payload) { for (const h of [...(this.eventHandlers.get(name)?.values() ?? [])]) h(payload); },
      channel(id, index, message) {
        const sink = this.channels.get(id);
        if (!sink) return;
        sink.pending.set(index, message);
        while (sink.pending.has(sink.next)) { const m = sink.pending.get(sink.next); sink.pending.delete(sink.next++); sink.deliver(m); }
      },
    });
  }
  function hex(buffer) { return [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join(''); }
`;

// Counts this version's release notes as read, so no what's-new dialog covers
// the page after it reloads (run after any `localStorage.clear()`).
export const notesRead = `${call}
  localStorage.setItem('kelvora.hub.whatsNew.lastSeenVersion', (await call('plugin:app|version', {})).json);`;
