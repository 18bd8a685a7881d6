// What jsdom lacks and the page's libraries expect: Radix controls measure
// themselves with a ResizeObserver.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
