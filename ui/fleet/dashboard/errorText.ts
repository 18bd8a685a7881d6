// Short error texts of failed hub requests for the dialogs.

const messageOf = (value: unknown): string | null => {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  for (const field of ['message', 'error', 'detail']) {
    const text = record[field];
    if (typeof text === 'string' && text) return text;
  }
  return null;
};

/** The text of a failed request ("HTTP <status>: <body>"): the body's message, error or detail, the body itself, or the fallback. */
export function hubErrorText(error: unknown, fallback: string): string {
  if (!(error instanceof Error)) return fallback;
  const rest = error.message.replace(/^HTTP \d+: /, '');
  try {
    return messageOf(JSON.parse(rest)) ?? fallback;
  } catch {
    return rest.trim() ? rest : fallback;
  }
}

/** A response's short error: its JSON message or error, else its first 200 characters; null when empty. */
export async function readErrorText(response: Response): Promise<string | null> {
  let text: string;
  try {
    text = (await response.text()).trim();
  } catch {
    return null;
  }
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
      const record = value as Record<string, unknown>;
      for (const field of ['message', 'error']) if (typeof record[field] === 'string' && record[field]) return record[field] as string;
      return null;
    }
  } catch {
    // Not JSON: the text itself.
  }
  return text.slice(0, 200);
}
