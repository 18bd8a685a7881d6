// Release notes built into the interface and the rules that decide, once per
// start, whether they are shown as a dialog, a toast or not at all.

export type ItemKind = 'new' | 'fixed' | 'other';

export interface WhatsNewItem {
  kind: ItemKind;
  title: string;
  text?: string;
  icon?: string;
  action?: string;
}

export interface WhatsNewEntry {
  version: string;
  date: string;
  headline?: string;
  items: WhatsNewItem[];
}

export const WHATS_NEW_ENTRIES: readonly WhatsNewEntry[] = [
  {
    version: '1.0.245',
    date: '2026-12-01',
    headline: 'Reach your printers from anywhere',
    items: [
      {
        kind: 'new',
        title: 'Remote access in one step',
        text: "On a network printer's card, copy one command, run it on the printer, and Hub reaches it from anywhere.",
        icon: 'globe',
      },
      {
        kind: 'other',
        title: 'VPN connects when needed',
        text: "When a linked printer isn't on your network, Hub connects the VPN by itself. If you turned it off, it stays off.",
        icon: 'shield',
      },
    ],
  },
  {
    version: '1.0.242',
    date: '2026-11-30',
    headline: 'Bambu Lab printers join your farm',
    items: [
      {
        kind: 'new',
        title: 'Bambu Lab on your network',
        text: 'Hub finds Bambu Lab printers on your network and sends sliced files to them through Bambu Connect.',
        icon: 'printer',
      },
      {
        kind: 'new',
        title: 'Spools you can see',
        text: 'Each spool is a tile that empties as you print, and a rack of them stands next to your printers.',
        icon: 'layers',
      },
      {
        kind: 'new',
        title: 'A game while you wait',
        text: "When Hub can't reach the server, steer the nozzle around parts and blobs until it's back.",
        icon: 'rocket',
      },
      { kind: 'fixed', title: 'Google sign-in on Mac', text: 'Cancel and try again closes the stuck sign-in window, so a new one opens every time.' },
      { kind: 'fixed', title: 'Up means away from you', text: 'Jog arrows now match the printer and its panel: up moves the head away from you.' },
      { kind: 'fixed', title: 'Parts stay inside their cards', text: 'A tall part on a printer card no longer pokes out over the top.' },
      {
        kind: 'fixed',
        title: 'Nozzle window fits the camera',
        text: 'The nozzle temperature window no longer gets cut off at the bottom of the camera tile.',
      },
      {
        kind: 'other',
        title: 'Type a value on a dial',
        text: 'Tap the big number on a dial and type what you want. The knob springs to it.',
        icon: 'keyboard',
      },
      { kind: 'other', title: 'Peek at a camera', text: 'Rest the mouse on a camera window in the Workshop and it grows in place.', icon: 'eye' },
      {
        kind: 'other',
        title: 'Cool-down cut short, noted',
        text: 'A print cancelled while cooling counts as finished, with a note that cooling was cut.',
      },
    ],
  },
];

type PerKind<T> = Record<ItemKind, T>;

export interface WhatsNewDigest {
  fromVersion: string | null;
  toVersion: string;
  date: string;
  headline: string | null;
  versions: string[];
  items: PerKind<WhatsNewItem[]>;
  more: PerKind<WhatsNewItem[]>;
  counts: PerKind<number>;
}

export interface WhatsNewDecision {
  show: 'none' | 'dialog' | 'toast';
  digest: WhatsNewDigest | null;
  markSeen: string | null;
}

function versionParts(version: string): string[] {
  return version
    .split(/[-+]/)[0]
    .split('.')
    .map((part) => (/^\d+$/.test(part) ? part.replace(/^0+(?=\d)/, '') : '0'));
}

/** Negative, zero or positive as `a` is older than, equal to or newer than `b`. */
export function compareVersions(a: string, b: string): number {
  const left = versionParts(a);
  const right = versionParts(b);
  for (let i = 0; i < Math.max(left.length, right.length); i += 1) {
    const x = left[i] ?? '0';
    const y = right[i] ?? '0';
    if (x.length !== y.length) return x.length - y.length;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

export function buildDigest(entries: readonly WhatsNewEntry[], fromVersion: string | null, toVersion: string, perKind = 4): WhatsNewDigest | null {
  const taken = entries
    .filter((entry) =>
      fromVersion === null ? compareVersions(entry.version, toVersion) === 0 : compareVersions(entry.version, toVersion) <= 0 && compareVersions(entry.version, fromVersion) > 0,
    )
    .sort((a, b) => compareVersions(b.version, a.version));
  if (!taken.some((entry) => entry.items.length > 0)) return null;
  const digest: WhatsNewDigest = {
    fromVersion,
    toVersion,
    date: taken[0].date,
    headline: taken.find((entry) => entry.headline)?.headline ?? null,
    versions: taken.map((entry) => entry.version),
    items: { new: [], fixed: [], other: [] },
    more: { new: [], fixed: [], other: [] },
    counts: { new: 0, fixed: 0, other: 0 },
  };
  for (const item of taken.flatMap((entry) => entry.items)) {
    (digest.items[item.kind].length < perKind ? digest.items : digest.more)[item.kind].push(item);
    digest.counts[item.kind] += 1;
  }
  return digest;
}

/** The notes of the newest entry at or below `version`. */
export function latestDigest(entries: readonly WhatsNewEntry[], version: string): WhatsNewDigest | null {
  const candidates = entries.filter((entry) => compareVersions(entry.version, version) <= 0);
  if (candidates.length === 0) return null;
  const newest = candidates.reduce((a, b) => (compareVersions(b.version, a.version) > 0 ? b : a));
  return buildDigest(entries, null, newest.version);
}

export function decideWhatsNew(entries: readonly WhatsNewEntry[], currentVersion: string, lastSeen: string | null, hadPriorUse: boolean): WhatsNewDecision {
  if (lastSeen !== null && compareVersions(lastSeen, currentVersion) >= 0) return { show: 'none', digest: null, markSeen: null };
  const digest = lastSeen !== null ? buildDigest(entries, lastSeen, currentVersion) : hadPriorUse ? latestDigest(entries, currentVersion) : null;
  if (!digest) return { show: 'none', digest: null, markSeen: currentVersion };
  return { show: digest.counts.new > 0 ? 'dialog' : 'toast', digest, markSeen: currentVersion };
}

/** The digest spans several versions from a known one ("since <from>"). */
export const showsSince = (digest: WhatsNewDigest) => digest.versions.length > 1 && digest.fromVersion !== null;

export function summaryLine(digest: WhatsNewDigest): string {
  const fixes = digest.counts.fixed;
  const rest = digest.counts.new + digest.counts.other;
  const parts: string[] = [];
  if (fixes > 0) parts.push(`${fixes} ${fixes === 1 ? 'fix' : 'fixes'}`);
  if (rest > 0) parts.push(`${rest} ${fixes === 0 ? 'small' : 'more'} ${rest === 1 ? 'change' : 'changes'}`);
  const where = showsSince(digest) ? `since ${digest.fromVersion}` : `in ${digest.toVersion}`;
  return `${parts.join(' and ')} ${where}`;
}

/** "Dec 1", or "Dec 1, 2026" outside the current year; the text itself when it is no full date. */
export function formatEntryDate(text: string, now: Date = new Date()): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  const [year, month, day] = match ? [Number(match[1]), Number(match[2]), Number(match[3])] : [0, 0, 0];
  if (!year || !month || !day) return text;
  const date = new Date(year, month - 1, day);
  const options: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' };
  if (year !== now.getFullYear()) options.year = 'numeric';
  return new Intl.DateTimeFormat('en-US', options).format(date);
}
