/** Hub answers may come wrapped as {data, status}; gives the payload either way. */
export function unwrapEnvelope<T = unknown>(value: unknown): T {
  if (typeof value === 'object' && value !== null && 'data' in value && 'status' in value) {
    return (value as { data: T }).data;
  }
  return value as T;
}
