// The page's fetch, replaced: each request goes to the printer gateway, the
// framework's HTTP facility or the web view's own fetch.
import { isBackendAvailable } from '../../framework';
import { inputUrl, mergedHeaders } from './fetchInput';
import { isPrinterNetworkUrl } from './printerNetwork';
import { printerTransportFetch } from './transport/printer';
import { pluginHttpFetch } from './transport/pluginHttp';

export type TransportName = 'printer' | 'plugin-http' | 'browser';

declare global {
  interface Window {
    __KELVORAHUB_ORIGINAL_FETCH__?: typeof fetch;
  }
}

const LOCAL_PREFIXES = [
  'http://localhost',
  'http://127.0.0.1',
  'http://0.0.0.0',
  // The framework serves our own pages from kelvora://localhost, so its http form is covered above.
  'http://ipc.localhost',
];

export function isInShell(): boolean {
  return typeof window !== 'undefined' && isBackendAvailable();
}

function inputBody(input: RequestInfo | URL, init?: RequestInit): unknown {
  if (init && 'body' in init && init.body !== undefined) return init.body;
  if (typeof Request !== 'undefined' && input instanceof Request) return input.body;
  return null;
}

export function chooseTransport(input: RequestInfo | URL, init?: RequestInit): TransportName {
  if (!isInShell()) return 'browser';
  if (typeof FormData !== 'undefined' && inputBody(input, init) instanceof FormData) return 'browser';
  const url = inputUrl(input);
  if (url.startsWith('http://') && !LOCAL_PREFIXES.some((prefix) => url.startsWith(prefix))) {
    return isPrinterNetworkUrl(url) ? 'printer' : 'plugin-http';
  }
  if (url.startsWith('https://')) return 'plugin-http';
  return 'browser';
}

export function routesThroughShell(input: RequestInfo | URL, init?: RequestInit): boolean {
  return chooseTransport(input, init) !== 'browser';
}

export function originalFetch(): typeof fetch {
  if (!window.__KELVORAHUB_ORIGINAL_FETCH__) window.__KELVORAHUB_ORIGINAL_FETCH__ = window.fetch.bind(window);
  return window.__KELVORAHUB_ORIGINAL_FETCH__;
}

function browserFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  // The web view may not send these two itself; hub identification travels through the shell only.
  const headers = mergedHeaders(input, init);
  headers.delete('Origin');
  headers.delete('User-Agent');
  return originalFetch()(input, { ...init, headers });
}

export function routedFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  switch (chooseTransport(input, init)) {
    case 'printer':
      return printerTransportFetch(input, init);
    case 'plugin-http':
      return pluginHttpFetch(input, init);
    case 'browser':
      return browserFetch(input, init);
  }
}

export function installFetchRouter(): void {
  if (typeof window === 'undefined') return;
  originalFetch();
  window.fetch = routedFetch;
}
