// The user's wish to stay disconnected, shared by every screen: automatic
// connects stay quiet while it is set, and a stop waits for the connect
// attempt still on its way.
const intent = {
  requested: false,
  generation: 0,
  pending: null as Promise<unknown> | null,
};

export const disconnectIntent = {
  clearDisconnectRequest(): void {
    intent.requested = false;
  },
  async requestDisconnect(): Promise<void> {
    intent.requested = true;
    intent.generation += 1;
    const pending = intent.pending;
    if (pending) await pending.catch(() => undefined);
  },
  trackConnect<T>(attempt: Promise<T>): Promise<T> {
    intent.pending = attempt;
    const forget = () => {
      if (intent.pending === attempt) intent.pending = null;
    };
    attempt.then(forget, forget);
    return attempt;
  },
  isDisconnectRequested: () => intent.requested,
  disconnectGeneration: () => intent.generation,
};
