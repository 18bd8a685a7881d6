// Makes log text safe for the backend log: no objects, no secrets, bounded length.

const PRE_CUT = 4000;
const CAP = 1000;
const REDACTED = '[redacted]';
const BOUNDARY = /[ "',;()[\]{}<>]/;

function renderPart(value: unknown): string {
  if (value instanceof Error) return `${value.name}: ${value.message}`;
  if (value === null) return 'null';
  if (typeof value === 'object' || typeof value === 'function') return '[object]';
  return String(value);
}

function preCut(text: string): string {
  let kept = text.slice(0, PRE_CUT);
  if (text.length > PRE_CUT) {
    let end = -1;
    for (let i = kept.length - 1; i >= 0; i -= 1) {
      if (BOUNDARY.test(kept[i])) {
        end = i;
        break;
      }
    }
    kept = kept.slice(0, end + 1);
  }
  return kept.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, ' ');
}

const URL_RUN = /([A-Za-z][A-Za-z0-9+.-]{0,30}:\\?\/\\?\/)([^\s"'<>()[\]{}]*)/g;

function redactUrl(_run: string, head: string, rest: string): string {
  const at = rest.lastIndexOf('@');
  if (at >= 0) rest = REDACTED + rest.slice(at);
  const query = rest.search(/[?#]/);
  if (query >= 0) rest = `${rest.slice(0, query)}?${REDACTED}`;
  return head + rest;
}

// A value: an optional call prefix `word(`, then a quoted string (a quote without
// its partner runs to the end) or a bare run.
const VALUE = String.raw`(?:\w{1,20}\()?(?:\\"(?:(?!\\").)*(?:\\"|$)|"[^"]*(?:"|$)|'[^']*(?:'|$)|[^\s"',;&()[\]{}]+)`;
const SECRET_KEY = String.raw`(?:token|pass|pwd|secret|api[_-]?key|private[_-]?key|signature|credential)[\w-]{0,40}(?:\\?["']|\x60)?\s*[:=]\s*`;

const RULES: [RegExp, (match: string, ...groups: string[]) => string][] = [
  [new RegExp(String.raw`((?:invalid type: string |invalid value: string |\\*"input\\*"\s*:\s*))${VALUE}`, 'gi'), (_m, prefix) => prefix + REDACTED],
  [new RegExp(String.raw`(authorization(?:\\?"|\x60)?\s*[:=]\s*)(?:"[^"]*"?|'[^']*'?|[^,;"'}\]]*)`, 'gi'), (_m, prefix) => prefix + REDACTED],
  [/\b(bearer)\s+[^\s"',;]+/gi, (_m, word) => `${word} ${REDACTED}`],
  [new RegExp(String.raw`(${SECRET_KEY})(?!${SECRET_KEY})${VALUE}`, 'gi'), (_m, prefix) => prefix + REDACTED],
  [/\beyJ[\w-]{0,512}\.[\w-]{1,4000}\.[\w-]{0,1024}/g, () => REDACTED],
];

function redactLongRuns(text: string): string {
  return text.replace(/[A-Za-z0-9_+/=%\\-]{32,}/g, (run) => {
    const mixed = /\d/.test(run) && /[A-Za-z]/.test(run);
    const slashes = (run.match(/[/\\]/g) ?? []).length;
    const opaque = run.length >= 40 && /[a-z]/.test(run) && /[A-Z]/.test(run) && slashes < 3;
    return mixed || opaque ? REDACTED : run;
  });
}

function repairSurrogates(text: string): string {
  return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '\ufffd');
}

export function sanitizeLogText(message: unknown, ...args: unknown[]): string {
  let text = preCut([message, ...args].map(renderPart).join(' '));
  text = text.replace(URL_RUN, redactUrl);
  for (const [pattern, replace] of RULES) text = text.replace(pattern, replace as (m: string) => string);
  text = redactLongRuns(text);
  if (text.length > CAP) text = `${text.slice(0, CAP)}…`;
  return repairSurrogates(text);
}
