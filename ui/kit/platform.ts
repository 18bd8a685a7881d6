// macOS draws its own window buttons; everywhere else the page does.
export function isMacAgent(userAgent: string): boolean {
  return userAgent.toLowerCase().includes('mac');
}

function readAgent(): string {
  try {
    return navigator.userAgent;
  } catch {
    return '';
  }
}

export const IS_MAC = isMacAgent(readAgent());
