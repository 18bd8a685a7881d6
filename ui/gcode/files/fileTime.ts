// A printer file's modified time as day, month, hours and minutes in the interface language.
export function fileTimeText(seconds: number, language: string): string {
  return new Date(seconds * 1000).toLocaleString(language, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
}
