// Reading the two arguments of a fetch call the same way everywhere.

export function inputUrl(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

export function inputSignal(input: RequestInfo | URL, init?: RequestInit): AbortSignal | undefined {
  if (init?.signal) return init.signal;
  if (typeof Request !== 'undefined' && input instanceof Request) return input.signal;
  return undefined;
}

/** Headers of the request object first, then the init's over them. */
export function mergedHeaders(input: RequestInfo | URL, init?: RequestInit): Headers {
  const headers = new Headers();
  if (typeof Request !== 'undefined' && input instanceof Request) {
    input.headers.forEach((value, name) => headers.set(name, value));
  }
  new Headers(init?.headers).forEach((value, name) => headers.set(name, value));
  return headers;
}

export function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

/** Statuses whose responses never carry a body. */
export const BODILESS_STATUSES = new Set([101, 103, 204, 205, 304]);

/** Builds a response whose `url` is the final URL of the real answer. */
export function responseWithUrl(body: BodyInit | null, init: { status: number; statusText: string; headers: HeadersInit }, url: string): Response {
  // Statuses outside 200-599 (101, 103) cannot be constructed; those answers carry no body anyway.
  const status = init.status >= 200 && init.status <= 599 ? init.status : 200;
  const response = new Response(BODILESS_STATUSES.has(init.status) ? null : body, { ...init, status });
  Object.defineProperty(response, 'url', { value: url });
  if (status !== init.status) Object.defineProperty(response, 'status', { value: init.status });
  return response;
}
