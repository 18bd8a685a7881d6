// A wait for the page to show something is only a hang guard: a loaded
// two-core machine can take many times the default second. Modules tested
// without a DOM do not load the DOM testing library.
if (typeof document !== 'undefined') {
  const { cleanup, configure } = await import('@testing-library/react');
  const { afterEach } = await import('vitest');
  configure({ asyncUtilTimeout: 60_000 });
  // Unmount after each test, so that no exit animation or timer of a page
  // left mounted commits after the file's DOM is gone.
  afterEach(cleanup);
}

// What jsdom lacks and the page's libraries expect: Radix controls measure
// themselves with a ResizeObserver.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

// Nothing is on screen in jsdom: an element's observer is never told.
globalThis.IntersectionObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
  takeRecords() {
    return [];
  }
} as unknown as typeof IntersectionObserver;

export {};
