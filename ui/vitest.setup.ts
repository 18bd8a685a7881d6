import { configure } from '@testing-library/react';

// A wait for the page to show something is only a hang guard: a loaded
// two-core machine can take many times the default second.
configure({ asyncUtilTimeout: 60_000 });

// What jsdom lacks and the page's libraries expect: Radix controls measure
// themselves with a ResizeObserver.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
