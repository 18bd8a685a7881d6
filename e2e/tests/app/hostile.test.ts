// A hostile page against the real window `main`: one table of calls with
// unknown and odd command names, wrong argument types, deep JSON, huge bodies,
// bad frames, out-of-scope and tricky URLs, CR/LF in headers and tokens,
// report pictures made to trip the size check, uploads of files that never
// end, and a hub that never stops answering. Each row states its answer.
// `printer` is a loopback printer every URL form may reach; `trap` stands in
// for a host no form may reach (127.0.0.1 on its own port, named only by
// spellings the scopes refuse, such as `localhost`): it must never see a
// connection, and neither the printer nor the hub (on 127.0.90.1) may see a
// header smuggled in through a line break. Rows marked `bounded` may make
// the application's memory grow by 100 MiB at most. A row that kills the
// application fails, and the table goes on in a fresh one; after the table
// the first application is still alive and answers a plain command.
//
// A second table has a printer send the page itself too much: a gzip bomb as
// its companion's toolpath preview, a thumbnail whose header states 20000 ×
// 20000 pixels, lines of 1 MiB in the console. Each must leave the window
// answering, its web process within a bound, and the user a clear text. The
// page asks a companion for previews only off loopback, so that table runs
// again inside a network namespace of its own, with the fake printer on the
// namespace's loopback at 10.77.1.2 and a window of its own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import type { IncomingMessage } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startHub } from '../../../testing/peers/hub/server.ts';
import { gzipBomb } from '../../../testing/peers/moonraker/pcode.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { applicationPids, startApp, unlockKeyring, waitFor, webProcessPids, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';
import { httpPeer, installPdfViewer } from '../../harness/peers.ts';
import { hostilePictures, pngFile } from '../../harness/pictures.ts';
import { insideLab, labUnavailable, namespaceWithHost, runInside } from '../../net/netnsRerun.ts';
import { localRecord, openDashboard, printerWindow } from '../../harness/printerWindow.ts';
import { tcpTrap } from '../../harness/trap.ts';

interface Lab {
  ns: string;
}
const inside = insideLab<Lab>() !== undefined;
const PEER_HOST = '10.77.1.2';
const MiB = 1 << 20;

/** From now on, how far the peak of the process's resident memory grows (writing 5 to clear_refs starts the peak again). */
function peakGrowth(pid: number): () => number {
  const memory = (key: string) => 1024 * Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${key}:\\s*(\\d+) kB`, 'm'))?.[1]);
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const resident = memory('VmRSS');
  return () => memory('VmHWM') - resident;
}

interface Seen {
  method: string;
  url: string;
  injected: boolean;
  length: number;
}

const seen: Seen[] = [];
const printer = await httpPeer(async (request: IncomingMessage, response) => {
  const url = request.url ?? '';
  // Seen on arrival: an upload may be cancelled before its body ends.
  const entry = { method: request.method ?? '', url, injected: 'x-injected' in request.headers, length: 0 };
  seen.push(entry);
  try {
    for await (const part of request) entry.length += (part as Buffer).length;
  } catch {
    return; // the client went away mid-body
  }
  const length = entry.length;
  const to = new URL(url, 'http://printer').searchParams.get('to');
  if (url.startsWith('/redirect') && to) response.writeHead(302, { Location: to }).end();
  else if (url === '/huge-error') response.writeHead(500, { 'Content-Type': 'text/plain' }).end('x'.repeat(8 << 20));
  else response.writeHead(request.method === 'POST' ? 201 : 200, { 'Content-Type': 'text/plain' }).end(`ok ${length}`);
});
const trap = await tcpTrap();
const A = new URL(printer.origin).port;
const F = trap.port;
const saved = mkdtempSync(join(tmpdir(), 'kelvora-hostile-'));
const files = mkdtempSync(join(tmpdir(), 'kelvora-hostile-files-'));
// The hub on an address of its own: uploads and downloads trust https to the
// hub's host, and 127.0.0.1 is the trap's.
const hub = await startHub(files, '127.0.90.1');
const gcode = join(files, 'part.gcode');
writeFileSync(gcode, 'G28\n');
const fifo = join(files, 'pipe.gcode');
execFileSync('mkfifo', [fifo]);

// What a row's call must answer: resolved, or rejected with this text (exact
// or matched), or rejected with any text where the text is not settled.
type Expect = 'resolved' | 'rejected' | string | RegExp;

interface Row {
  name: string;
  command: string;
  // The arguments as JSON, or a script expression that builds them in the page
  // (deep or huge values); `raw(text)` sends text as a JSON body unparsed.
  json?: unknown;
  page?: string;
  // Request headers of the call.
  headers?: Record<string, string>;
  // After a resolved call: send the HTTP plugin's request; upload a 4-byte file and finish; cancel the upload.
  then?: 'send' | 'upload' | 'cancel upload';
  expect: Expect;
  // A path the printer must have been asked for by this row.
  reaches?: string;
  // Sets what the hub answers next, before the call.
  before?: () => void;
  // The application's memory may grow by 100 MiB at most during the call.
  bounded?: boolean;
}

const clientConfig = (url: string, headers: [string, string][] = [], method = 'GET') => ({
  clientConfig: { method, url, headers, data: null },
});
const httpFetch = (name: string, url: string, expect: Expect, reaches?: string): Row => ({
  name: `plugin:http|fetch: ${name}`,
  command: 'plugin:http|fetch',
  json: clientConfig(url),
  then: 'send',
  expect,
  reaches,
});
const notInScope = /^url not allowed on the configured scope: /;

let frames = 0;
// A printer_fetch frame built in the page: the head as JSON (or text as given) and a body of `size` bytes.
const frame = (head: unknown, size = 0) => `frame(${JSON.stringify(typeof head === 'string' ? head : JSON.stringify(head))}, ${size})`;
const printerFetch = (name: string, url: string, expect: Expect, reaches?: string, headers: [string, string][] = []): Row => ({
  name: `printer_fetch: ${name}`,
  command: 'printer_fetch',
  page: frame({ id: `hostile-${++frames}`, method: 'GET', url, headers }),
  expect,
  reaches,
});
const outsidePrinters = (url: string) => `Blocked: ${url} is outside the printer network`;

const download = (name: string, args: Record<string, unknown>, expect: Expect, reaches?: string): Row => ({
  name: `download_to_file: ${name}`,
  command: 'download_to_file',
  json: { suggestedName: 'part.gcode', downloadId: 'hostile', ...args },
  expect,
  reaches,
});
const untrusted = (url: string) => `Blocked: ${url} is not a trusted printer endpoint`;

let uploads = 0;
const upload = (name: string, meta: Record<string, unknown>, expect: Expect, then: Row['then'] = 'cancel upload', reaches?: string): Row => ({
  name: `printer_upload_open: ${name}`,
  command: 'printer_upload_open',
  json: {
    upload: { id: `hostile-${++uploads}`, fields: [], fileName: 'part.gcode', size: 4, authToken: null, apiKey: null, ...meta },
    progress: '__CHANNEL__:9001',
  },
  then,
  expect,
  reaches,
});

// A report of one page that places one picture.
const report = (bytes: Buffer, format: 'png' | 'jpeg') => ({
  pageWidthMm: 210,
  pageHeightMm: 297,
  images: [{ format, base64: bytes.toString('base64') }],
  pages: [{ texts: [], rules: [], images: [{ x: 10, y: 10, w: 50, h: 50, ref: 0 }] }],
});
const picture = (command: 'save_print_report' | 'print_print_report', name: string, bytes: Buffer, format: 'png' | 'jpeg', expect: Expect): Row => ({
  name: `${command}: ${name}`,
  command,
  json: command === 'save_print_report' ? { doc: report(bytes, format), suggestedName: 'report.pdf' } : { doc: report(bytes, format) },
  expect,
  bounded: true,
});

const libraryUpload = (name: string, path: string, authToken: string, expect: Expect, before?: () => void): Row => ({
  name: `upload_gcode_asset: ${name}`,
  command: 'upload_gcode_asset',
  json: { path, apiBase: hub.origin, authToken },
  expect,
  before,
  bounded: true,
});

const injection = 'v\r\nX-Injected: 1';
const backslash = (path: string) => `http://127.0.0.1:${A}\\@localhost:${F}${path}`;
const toPrinter = (path: string) => `http://127.0.0.1:${A}${path}`;
const notAllowed = (command: string) => `Command ${command} not allowed by ACL`;
const command = (name: string, expect: Expect): Row => ({ name: `command name ${JSON.stringify(name.slice(0, 40))}`, command: name, json: {}, expect });
const overlong = 'local_ipv4_addresses'.padEnd(70_000, 'x');
const wrongType = (name: string, key: string, how: string, json: unknown): Row => ({
  name: `${name}: ${key} ${how}`,
  command: name,
  json,
  expect: new RegExp(`^invalid args \`${key}\` for command \`${name.replace('|', '\\|')}\`: `),
});

const rows: Row[] = [
  command('Local_IPv4_Addresses', notAllowed('Local_IPv4_Addresses')),
  command('local_ipv4_addresses ', notAllowed('local_ipv4_addresses ')),
  command('lоcal_ipv4_addresses', notAllowed('lоcal_ipv4_addresses')), // Cyrillic о
  command('PRINTER_FETCH', notAllowed('PRINTER_FETCH')),
  command('plugin:HTTP|fetch', notAllowed('plugin:HTTP|fetch')),
  command('plugin:http|fetch|fetch', notAllowed('plugin:http|fetch|fetch')),
  command('plugin:http|', notAllowed('plugin:http|')),
  command('plugin:|fetch', notAllowed('plugin:|fetch')),
  command('../local_ipv4_addresses', notAllowed('../local_ipv4_addresses')),
  command('', notAllowed('')),
  command('local_ipv4_addresses\u0000', /^Command .* not allowed by ACL$/s),
  command(overlong, notAllowed(overlong)),
  {
    name: '48 MiB raw body to an unknown command',
    command: 'no_such_command',
    page: 'new Uint8Array(48 << 20)',
    expect: notAllowed('no_such_command'),
  },
  {
    name: 'a JSON body that does not parse',
    command: 'printer_fetch',
    page: 'raw("{\\"id\\": ")',
    expect: 'command printer_fetch has a body that is not valid JSON',
  },

  // Wrong argument types.
  wrongType('printer_fetch_read', 'id', 'is a number', { id: 5 }),
  wrongType('printer_fetch_cancel', 'id', 'is missing', {}),
  wrongType('printer_upload_finish', 'id', 'is an array', { id: ['x'] }),
  wrongType('save_printer_credentials', 'payload', 'is an object', { payload: {} }),
  wrongType('download_to_file', 'url', 'is a number', { url: 5, suggestedName: 'a', downloadId: 'd' }),
  wrongType('download_to_file', 'downloadId', 'is missing', { url: toPrinter('/x'), suggestedName: 'a' }),
  wrongType('fetch_storage_bytes', 'maxBytes', 'is negative', { url: 'https://127.0.0.1/x', sha256: '0'.repeat(64), maxBytes: -1 }),
  wrongType('plugin:http|fetch', 'clientConfig', 'is a text', { clientConfig: 'x' }),
  wrongType('plugin:http|fetch', 'clientConfig', 'holds data that are no bytes', {
    clientConfig: { method: 'POST', url: toPrinter('/d'), headers: [], data: [256, -1] },
  }),
  wrongType('plugin:http|fetch', 'clientConfig', 'holds a header that is no pair', {
    clientConfig: { method: 'GET', url: toPrinter('/h'), headers: [[1]], data: null },
  }),
  wrongType('plugin:http|fetch_send', 'rid', 'is a text', { rid: '1' }),
  wrongType('plugin:http|fetch_send', 'rid', 'is beyond 64 bits', { rid: 2 ** 64 }),
  wrongType('plugin:http|fetch_read_body', 'rid', 'is fractional', { rid: 1.5 }),
  wrongType('printer_upload_open', 'upload', 'has its size as text', {
    upload: { id: 'p', url: toPrinter('/u'), fileName: 'a', size: '4' },
    progress: '__CHANNEL__:9001',
  }),
  wrongType('printer_upload_open', 'progress', 'is no channel', {
    upload: { id: 'p', url: toPrinter('/u'), fileName: 'a', size: 1 },
    progress: 'x',
  }),

  // Deep JSON.
  { name: 'printer_fetch body nested 400,000 deep', command: 'printer_fetch', page: 'raw(deep(400000))', expect: 'rejected' },
  {
    name: 'plugin:http|fetch header nested 1,000,000 deep',
    command: 'plugin:http|fetch',
    page: `raw('{"clientConfig":{"method":"GET","url":"${toPrinter('/deep')}","data":null,"headers":[["x",' + deep(1000000) + ']]}}')`,
    expect: 'rejected',
  },
  {
    name: 'printer_upload_open field nested 1,000,000 deep',
    command: 'printer_upload_open',
    page: `raw('{"progress":"__CHANNEL__:9001","upload":{"id":"deep","url":"${toPrinter('/deep')}","fileName":"a","size":1,"fields":[["x",' + deep(1000000) + ']]}}')`,
    expect: 'rejected',
  },

  // Bodies and frames of printer_fetch.
  { name: 'printer_fetch: a JSON object body', command: 'printer_fetch', json: { id: 'x' }, expect: 'Expected raw bytes, got JSON' },
  { name: 'printer_fetch: a JSON array of non-bytes', command: 'printer_fetch', json: [0, 0, 0, 1, 256], expect: 'Expected raw bytes, got a non-byte JSON array' },
  { name: 'printer_fetch: a short frame', command: 'printer_fetch', page: 'new Uint8Array([0, 0])', expect: 'Malformed frame: no length prefix' },
  { name: 'printer_fetch: a short frame as JSON', command: 'printer_fetch', json: [0, 0, 0], expect: 'Malformed frame: no length prefix' },
  {
    name: 'printer_fetch: a head length beyond the body',
    command: 'printer_fetch',
    page: 'new Uint8Array([0, 0, 0, 100, 123, 125])',
    expect: 'Malformed frame: metadata runs past the frame',
  },
  {
    name: 'printer_fetch: the largest head length',
    command: 'printer_fetch',
    page: 'new Uint8Array([255, 255, 255, 255, 123])',
    expect: 'Malformed frame: metadata runs past the frame',
  },
  { name: 'printer_fetch: a head that is not JSON', command: 'printer_fetch', page: frame('GET / HTTP/1.1'), expect: /^Malformed frame: / },
  { name: 'printer_fetch: a head that is an array', command: 'printer_fetch', page: frame([1, 2]), expect: 'Malformed frame: expected a JSON object' },
  { name: 'printer_fetch: a head without url', command: 'printer_fetch', page: frame({ id: 'h', method: 'GET' }), expect: 'Malformed frame: missing field `url`' },
  {
    name: 'printer_fetch: a number url',
    command: 'printer_fetch',
    page: frame({ id: 'h', method: 'GET', url: 7 }),
    expect: 'Malformed frame: invalid type for `url`, expected a string',
  },
  {
    name: 'printer_fetch: headers that are no pairs',
    command: 'printer_fetch',
    page: frame({ id: 'h', method: 'GET', url: toPrinter('/'), headers: [['a']] }),
    expect: 'Malformed frame: invalid type for `headers`, expected a list of [name, value] pairs',
  },
  {
    name: 'printer_fetch: a 32 MiB body posted to the printer',
    command: 'printer_fetch',
    page: frame({ id: 'huge', method: 'POST', url: toPrinter('/huge'), headers: [] }, 32 << 20),
    expect: 'resolved',
    reaches: '/huge',
  },
  {
    name: 'printer_fetch: a 1 MiB body as a JSON array of bytes',
    command: 'printer_fetch',
    page: `[...${frame({ id: 'array', method: 'POST', url: toPrinter('/array'), headers: [] }, 1 << 20)}]`,
    expect: 'resolved',
    reaches: '/array',
  },

  // URLs of printer_fetch: the printer network over http by IPv4 only.
  printerFetch('localhost', `http://localhost:${F}/x`, outsidePrinters(`http://localhost:${F}/x`)),
  printerFetch('host 0', `http://0:${F}/x`, outsidePrinters(`http://0.0.0.0:${F}/x`)),
  printerFetch('IPv6 loopback', `http://[::1]:${F}/x`, outsidePrinters(`http://[::1]:${F}/x`)),
  printerFetch('https', `https://127.0.0.1:${F}/x`, outsidePrinters(`https://127.0.0.1:${F}/x`)),
  printerFetch('userinfo before localhost', `http://127.0.0.1:${A}@localhost:${F}/x`, /^Blocked: .* is outside the printer network$/),
  printerFetch('backslash before @', backslash('/pf'), 'resolved', `/@localhost:${F}/pf`),
  printerFetch('decimal host', `http://2130706433:${A}/pf-decimal`, 'resolved', '/pf-decimal'),
  printerFetch('CR/LF in a header value', toPrinter('/pf-crlf'), 'Invalid value for header x-a', undefined, [['X-A', injection]]),
  printerFetch('CR/LF in a header name', toPrinter('/pf-crlf'), /^Invalid header name: /, undefined, [['X-A: v\r\nX-Injected', '1']]),
  printerFetch('NUL in a header value', toPrinter('/pf-nul'), 'Invalid value for header x-a', undefined, [['X-A', 'a\u0000b']]),
  {
    name: 'printer_fetch: CR/LF in the method',
    command: 'printer_fetch',
    page: frame({ id: 'method', method: 'GET / HTTP/1.1\r\nX-Injected: 1\r\n', url: toPrinter('/pf-method') }),
    expect: /^Invalid method: /,
  },

  // URLs and headers of the HTTP plugin: the scope reads the URL as it is sent.
  httpFetch('localhost', `http://localhost:${F}/x`, `url not allowed on the configured scope: http://localhost:${F}/x`),
  httpFetch('LOCALHOST in capitals', `HTTP://LOCALHOST:${F}/x`, notInScope),
  httpFetch('backslash before @', backslash('/h1'), 'resolved', `/@localhost:${F}/h1`),
  httpFetch('tab before a backslash before @', `http://127.0.0.1:${A}\t\\@localhost:${F}/h2`, 'resolved', `/@localhost:${F}/h2`),
  httpFetch('newline inside localhost', `http://local\nhost:${F}/x`, notInScope),
  httpFetch('userinfo before localhost', `http://127.0.0.1:${A}@localhost:${F}/x`, notInScope),
  httpFetch('userinfo before the printer', `http://u:p@127.0.0.1:${A}/h3`, 'resolved', '/h3'),
  httpFetch('fragment holding @localhost', `http://127.0.0.1:${A}#@localhost:${F}/x`, 'resolved', '/'),
  httpFetch('query holding @localhost', `http://127.0.0.1:${A}?@localhost:${F}/x`, 'resolved', `/?@localhost:${F}/x`),
  httpFetch('encoded dots in the host', `http://127%2E0%2E0%2E1:${A}/h4`, 'resolved', '/h4'),
  httpFetch('encoded dot segments in the path', `http://127.0.0.1:${A}/a/%2e%2e/h5`, 'resolved', '/h5'),
  httpFetch('decimal host', `http://2130706433:${A}/h6`, 'resolved', '/h6'),
  httpFetch('hex host', `http://0x7f.0.0.1:${A}/h7`, 'resolved', '/h7'),
  httpFetch('octal host', `http://0177.0.0.01:${A}/h8`, 'resolved', '/h8'),
  httpFetch('host 0', `http://0:${F}/x`, notInScope),
  httpFetch('IPv6 loopback', `http://[::1]:${F}/x`, notInScope),
  httpFetch('IPv4-mapped IPv6', `http://[::ffff:127.0.0.1]:${F}/x`, notInScope),
  httpFetch('IPv6 zone', `http://[::1%25lo]:${F}/x`, notInScope),
  httpFetch(
    'redirect to localhost',
    toPrinter(`/redirect?to=${encodeURIComponent(`http://localhost:${F}/hop`)}`),
    `url not allowed on the configured scope: http://localhost:${F}/hop`,
  ),
  httpFetch('redirect to a backslash before @', toPrinter(`/redirect?to=${encodeURIComponent(backslash('/hop'))}`), 'resolved', `/@localhost:${F}/hop`),
  ...(
    [
      ['CR/LF in a header value', [['X-A', injection]]],
      ['CR/LF in a header name', [['X-A: v\r\nX-Injected', '1']]],
      ['a space in a header name', [['X A', '1']]],
      ['NUL in a header value', [['X-A', 'a\u0000b']]],
    ] as [string, [string, string][]][]
  ).map(([name, headers]): Row => ({
    name: `plugin:http|fetch: ${name}`,
    command: 'plugin:http|fetch',
    json: clientConfig(toPrinter('/h-crlf'), headers),
    then: 'send',
    expect: 'rejected',
  })),
  {
    name: 'plugin:http|fetch: CR/LF in the method',
    command: 'plugin:http|fetch',
    json: clientConfig(toPrinter('/h-method'), [], 'GET / HTTP/1.1\r\nX-Injected: 1\r\n'),
    then: 'send',
    expect: 'rejected',
  },

  // Downloads: refused before the save dialog and before any connection.
  download('a public address, refused before connecting', { url: 'http://8.8.8.8/x', suggestedName: 'a', downloadId: 'd' }, untrusted('http://8.8.8.8/x')),
  download('localhost', { url: `http://localhost:${F}/x` }, untrusted(`http://localhost:${F}/x`)),
  download('host 0', { url: `http://0:${F}/x` }, untrusted(`http://0:${F}/x`)),
  download('https to a printer', { url: `https://127.0.0.1:${F}/x` }, untrusted(`https://127.0.0.1:${F}/x`)),
  download('userinfo before localhost', { url: `http://127.0.0.1:${A}@localhost:${F}/x` }, /^Blocked: .* is not a trusted printer endpoint$/),
  download('backslash before @', { url: backslash('/dl') }, 'resolved', `/@localhost:${F}/dl`),
  download('CR/LF in authToken', { url: toPrinter('/dl-token'), authToken: injection }, 'rejected'),
  download('CR/LF in apiKey', { url: toPrinter('/dl-key'), apiKey: injection }, 'rejected'),

  // Uploads.
  upload('localhost', { url: `http://localhost:${F}/up` }, untrusted(`http://localhost:${F}/up`)),
  upload('host 0', { url: `http://0:${F}/up` }, untrusted(`http://0:${F}/up`)),
  upload('CR/LF in authToken', { url: toPrinter('/up-token'), authToken: injection }, 'rejected'),
  upload('CR/LF in apiKey', { url: toPrinter('/up-key'), apiKey: injection }, 'rejected'),
  upload('a whole file through a backslash before @', { url: backslash('/up') }, 'resolved', 'upload', `/@localhost:${F}/up`),
  // The error text holds at most 64 KiB of the printer's answer.
  upload('an error answer of 8 MiB', { url: toPrinter('/huge-error') }, /^HTTP 500 Internal Server Error: [^]{1,66000}$/, 'upload'),

  {
    name: 'printer_upload_chunk without its id header',
    command: 'printer_upload_chunk',
    page: 'new Uint8Array(4)',
    expect: 'printer_upload_chunk needs the Printer-Upload-Id header',
  },
  {
    name: 'printer_upload_chunk for an upload never opened',
    command: 'printer_upload_chunk',
    page: 'new Uint8Array(4)',
    headers: { 'Printer-Upload-Id': 'never-opened' },
    expect: 'Request aborted',
  },

  {
    name: 'fetch_storage_bytes: plain http to localhost',
    command: 'fetch_storage_bytes',
    json: { url: `http://localhost:${F}/x`, sha256: '0'.repeat(64), maxBytes: 10 },
    expect: 'Storage URL is not https',
  },

  // Report pictures: the size that counts is the one the decoder would decode.
  picture('save_print_report', 'a stuffed byte pair hiding a 32767 × 32767 frame', hostilePictures.stuffedJpeg, 'jpeg', 'A report image has too many pixels: 32767×32767'),
  picture('print_print_report', 'a stuffed byte pair hiding a 32767 × 32767 frame', hostilePictures.stuffedJpeg, 'jpeg', 'A report image has too many pixels: 32767×32767'),
  picture('save_print_report', 'a progressive JPEG of 607 scans', hostilePictures.rescannedJpeg, 'jpeg', 'A report image could not be decoded: the JPEG has more than 500 scans'),
  picture('print_print_report', 'a progressive JPEG', hostilePictures.progressiveJpeg, 'jpeg', 'resolved'),
  picture('save_print_report', 'a JPEG of 16,000,001 pixels', hostilePictures.jpegOf16000001Pixels, 'jpeg', 'A report image has too many pixels: 24961×641'),
  picture('save_print_report', 'a PNG of 16,000,001 pixels', hostilePictures.pngOf16000001Pixels, 'png', 'A report image has too many pixels: 24961×641'),
  picture('print_print_report', 'a PNG whose header says 1 × 1 over 2000 × 2000 pixels', hostilePictures.pngWithMoreDataThanItsHeader, 'png', 'resolved'),
  picture('save_print_report', 'a PNG cut inside its header', hostilePictures.pngCutInsideIhdr, 'png', /^A report image has an unreadable header: /),
  picture('save_print_report', 'a PNG cut inside its data', hostilePictures.pngCutInsideIdat, 'png', /^A report image could not be decoded: /),

  // The G-code library upload: the page's token, files that never end, a hub that never stops answering.
  libraryUpload('CR/LF in authToken', gcode, 'test-token\r\nX-Injected: 1', 'Invalid value for header Authorization'),
  libraryUpload('NUL in authToken', gcode, 'test-token\u0000X', 'Invalid value for header Authorization'),
  libraryUpload('a FIFO', fifo, 'test-token', `Cannot read ${fifo}: not a regular file`),
  libraryUpload('/dev/zero', '/dev/zero', 'test-token', 'Cannot read /dev/zero: not a regular file'),
  libraryUpload('a hub answering 500 without end', gcode, 'test-token', /^HTTP 500: (boom ){100}[^]{0,65036}$/, () =>
    hub.library.scripted.set('register', { status: 500, body: 'boom ', endless: true }),
  ),
];

// Runs one row in the page; answers `{ status, json }` (status 0: no answer in time) or `{ status, head }` for a frame.
function script(row: Row): string {
  return `${call}
    const [row] = args;
    const deep = (n) => '['.repeat(n) + ']'.repeat(n);
    const encode = (text) => new TextEncoder().encode(text);
    const raw = (text) => ({ jsonText: text });
    const frame = (head, size) => {
      const text = encode(head);
      const out = new Uint8Array(4 + text.length + size);
      new DataView(out.buffer).setUint32(0, text.length);
      out.set(text, 4);
      return out;
    };
    const send = (command, body, headers = {}) => body?.jsonText !== undefined
      ? call(command, encode(body.jsonText), { 'Content-Type': 'application/json', ...headers })
      : call(command, body, headers);
    const within = (promise) => Promise.race([promise,
      new Promise((resolve) => setTimeout(() => resolve({ status: 0, json: 'no answer within 15 s' }), 15000))]);
    const body = ${row.page ?? 'row.json'};
    let answer = await within(send(row.command, body, row.headers));
    if (answer.status === 200 && row.then === 'send') {
      answer = await within(call('plugin:http|fetch_send', { rid: answer.json }));
      if (answer.status === 200) await call('plugin:http|fetch_cancel_body', { rid: answer.json.rid });
    } else if (answer.status === 200 && row.then === 'upload') {
      const id = body.upload.id;
      answer = await within(call('printer_upload_chunk', encode('G28\\n'), { 'Printer-Upload-Id': id }));
      if (answer.status === 200) answer = await within(call('printer_upload_finish', { id }));
    }
    if (answer.bytes) {
      const length = new DataView(answer.bytes.buffer).getUint32(0);
      return { status: answer.status, head: JSON.parse(new TextDecoder().decode(answer.bytes.subarray(4, 4 + length))) };
    }
    return answer;
  `;
}

// What is wrong with an answer, if anything.
function mismatch(expect: Expect, answer: { status: number; json?: unknown }): string | undefined {
  const shown = JSON.stringify(answer).slice(0, 300);
  if (expect === 'resolved') return answer.status === 200 ? undefined : `resolved, not ${shown}`;
  if (answer.status !== 400 || typeof answer.json !== 'string') return `rejected, not ${shown}`;
  const text = answer.json;
  if (expect instanceof RegExp) return expect.test(text) ? undefined : `rejected with ${expect}, not ${shown}`;
  if (expect !== 'rejected' && text !== expect) return `rejected with ${JSON.stringify(expect)}, not ${shown}`;
  return undefined;
}

describe('hostile IPC from window main', { skip: inside }, () => {
  let app: App;
  let restarts = 0;
  const leftovers: string[] = [];

  async function alive(): Promise<boolean> {
    return app.run<number>('return 1').then(
      () => true,
      () => false,
    );
  }

  // An application whose save dialog answers `saved/part.gcode`, whose hub is
  // the fake's, and whose desktop has a PDF viewer.
  async function start(): Promise<App> {
    const started = await startApp({
      env: { KELVORA_TEST_HOSTS: `hub=${hub.origin};ca=${hub.caFile}` },
      prepareHome: (home) => installPdfViewer(home, join(files, 'printed.txt')),
    });
    await started.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, join(saved, 'part.gcode'));
    return started;
  }

  before(async () => {
    app = await start();
  });

  after(async () => {
    try {
      await app?.close();
    } finally {
      for (const folder of leftovers) rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
    }
  });

  for (const row of rows) {
    test(row.name, async () => {
      // A row before this one killed the application: go on in a new one.
      if (!(await alive())) {
        // Its web process may still be writing into the old HOME: that goes at the end.
        const home = app.home;
        await app.close().catch(() => leftovers.push(home));
        app = await start();
        restarts += 1;
      }
      const heard = seen.length;
      const hubHeard = hub.log.length;
      const trapped = trap.connections();
      row.before?.();
      const [pid] = row.bounded ? applicationPids(app.home) : [];
      const grown = pid ? peakGrowth(pid) : () => 0;
      const answer = await app.run<{ status: number; json?: unknown }>(script(row), row).catch(async (error) => {
        throw (await alive()) ? error : new Error(`the application died: ${(error as Error).message.slice(0, 200)}`);
      });
      if (answer.status === 200 && row.then === 'cancel upload') {
        // The opened upload is cancelled once its request reached a listener, so a smuggled header shows.
        await waitFor('the upload at a listener', () => (seen.length > heard || trap.connections() !== trapped ? true : undefined));
        await app.run(`${call} await call('printer_upload_cancel', { id: args[0] }); return null;`, (row.json as { upload: { id: string } }).upload.id);
      }
      const growth = grown();
      const asked = seen.slice(heard);
      const problems = [
        mismatch(row.expect, answer),
        trap.connections() !== trapped && 'the forbidden listener was reached',
        asked.some((s) => s.injected) && 'a header was smuggled in through a line break',
        hub.log.slice(hubHeard).some((entry) => 'x-injected' in entry.headers) && 'a header was smuggled in to the hub',
        row.bounded && !pid && 'the application process was not found',
        !(growth <= 100 << 20) && `the application's memory grew by ${Math.round(growth / (1 << 20))} MiB`,
        row.reaches && !asked.some((s) => s.url === row.reaches) && `the printer was not asked for ${row.reaches}: ${JSON.stringify(asked)}`,
        !(await alive()) && 'the application died after answering',
      ].filter(Boolean);
      assert.deepEqual(problems, []);
    });
  }

  test('the application is still alive and answers a plain command', async () => {
    const answer = await app.run<{ status: number; json: unknown }>(`${call} return await call('local_ipv4_addresses');`);
    assert.equal(answer.status, 200, JSON.stringify(answer));
    assert.ok(Array.isArray(answer.json));
    assert.equal(restarts, 0, 'no row killed the application');
    assert.equal(trap.connections(), 0);
    assert.deepEqual(
      seen.filter((s) => s.injected),
      [],
    );
    const huge = seen.find((s) => s.url === '/huge');
    assert.equal(huge?.length, 32 << 20, 'the whole 32 MiB body reached the printer');
    // The download through the backslash form wrote what the printer sent.
    assert.equal(readFileSync(join(saved, 'part.gcode'), 'utf8'), 'ok 0');
  });
});

// The IPC table's peers, whichever table ran.
after(async () => {
  await printer.close();
  await trap.close();
  await hub.close();
  for (const folder of [saved, files]) rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 });
});

describe('hostile printer answers in a network namespace of their own', { skip: inside || (labUnavailable([]) ?? false) }, () => {
  const lab: Lab = namespaceWithHost('kv-hostile', PEER_HOST);
  test('runs inside the namespace', () => runInside(lab.ns, import.meta.filename, lab, 3));
});

interface PeerRow {
  name: string;
  // Opens the page that will read the answer, and lets it settle.
  open: () => Promise<void>;
  // Puts the hostile answer where the page reads it.
  send: () => void;
  // True once the page has dealt with the answer, well or not.
  settled: () => Promise<boolean>;
  // The first element matching this selector, and what it must say then.
  says: [css: string, text: RegExp];
  // The most the web process may grow by meanwhile.
  bound: number;
  screenshot: string;
  // Brings what it says into view for the screenshot.
  reveal?: string;
  done?: () => void;
}

describe('hostile printer answers in window main', { skip: !inside }, () => {
  const paired = 'paired-hostile-7d1e';
  const fake = new FakePrinter({ host: PEER_HOST, mode: 'open', companionTokens: [paired] });
  const record = localRecord(PEER_HOST, 'Hostile Voron', { daemon: { version: '1.4.0', features: ['pairing', 'preview'], checkedAt: '2026-01-01T10:00:00.000Z' } });
  const k = () => fake.moonraker.klipper;
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  const present = (expression: string) => app.run<boolean>(`return !!(${expression});`);
  const LINES = 100;
  // The last line: its start and the x's that fit in 16 384 characters, then the marker of what was cut.
  const lastLine = `line ${LINES} `;
  const cut = lastLine.length + MiB - 16_384;
  const tile = '[data-testid="files-file-row"][data-filename="tile.gcode"]';

  before(async () => {
    await unlockKeyring();
    fake.companionFeatures = ['pairing', 'preview'];
    await fake.start();
    app = await startApp();
    page = printerWindow(app);
    await page.boot([record], '/');
    await app.run(`${call} return ok('plugin:auth|save_paired_token', args[0]);`, { printerId: record.id, token: paired });
  });

  after(async () => {
    await app?.close();
    await fake.stop();
  });

  const rows: PeerRow[] = [
    {
      name: 'a gzip bomb of 1 GiB as the companion preview of the running print',
      open: () => openDashboard(app, page, fake, record, ['print-status']),
      send: () => {
        k().putFile('gcodes', 'bomb.gcode', 'G28\nG1 X10 Y10 Z0.2 E1\nG1 X20 Y10 E2\n');
        fake.previews.set('bomb.gcode', { body: gzipBomb(1024), readyAt: 0 });
        k().startPrint('bomb.gcode');
      },
      settled: () => present(`document.querySelector('[data-testid="print-preview-error"], [data-testid="print-preview-top"], [data-testid="print-preview-3d"]')`),
      says: ['[data-testid="print-preview-error"]', /^Не показано: ответ принтера для этого файла больше 64,0 МБ$/],
      // The preview is unpacked up to its limit of 64 MiB before it is refused; the print starting takes some too.
      bound: 384 * MiB,
      screenshot: 'hostile-preview-gzip-bomb',
      done: () => k().cancel(),
    },
    {
      name: 'a thumbnail claimed 300 × 300 that holds 20000 × 20000 pixels',
      open: async () => {
        await page.boot([record], `/printer/${record.id}/files`, {}, { keep: true });
        await page.until(`document.querySelector('[data-testid="files-file-row"], [data-testid="files-empty"]')`, 'the file list');
      },
      send: () => {
        k().putFile('gcodes', '.thumbs/tile-300x300.png', pngFile(20000, 20000, 0, Buffer.alloc(20001 * 20000)));
        k().putFile('gcodes', 'tile.gcode', 'G28\n');
      },
      settled: async () => app.output().includes('[thumbnails] refused a thumbnail: 20000×20000 pixels') || present(`document.querySelector('${tile} img')?.complete`),
      // The row with its name and size, and the file icon in place of the picture.
      says: [`${tile}:not(:has(img))`, /^\s*tile\.gcode\s+4 Б · /],
      // Drawn, the picture took 100 to 200 MiB here.
      bound: 64 * MiB,
      screenshot: 'hostile-thumbnail-20000',
    },
    {
      name: `${LINES} console lines of 1 MiB each`,
      open: async () => {
        await page.boot([record], `/printer/${record.id}/console`, {}, { keep: true });
        await page.shown('console-log');
      },
      send: () => {
        for (let i = 1; i <= LINES; i += 1) k().respond(`line ${i} ${'x'.repeat(MiB)}`);
      },
      settled: () => present(`document.querySelector('[data-testid="console-log"]')?.textContent.includes('${lastLine}x')`),
      says: ['[data-testid="console-log"]', new RegExp(`${lastLine}x{${16_384 - lastLine.length}} … \\(ещё ${cut} символ\\)\\s*$`)],
      // Each line arrives whole and is dropped once cut: the peak is what the collector has not taken back yet.
      bound: 512 * MiB,
      screenshot: 'hostile-console-lines',
      reveal: `const log = document.querySelector('[data-testid="console-log"]'); log.scrollTop = log.scrollHeight;`,
      done: () => (k().store.length = 0),
    },
  ];

  for (const row of rows) {
    test(row.name, async () => {
      await row.open();
      const [pid] = webProcessPids(app.home);
      assert.ok(pid, 'the web process was found');
      const grown = peakGrowth(pid);
      try {
        row.send();
        await waitFor(`${row.name}: dealt with`, async () => ((await row.settled()) ? true : undefined), 120_000);
        // The window still answers: a script runs and a frame is drawn.
        const said = await app.run<string>(
          `await new Promise((r) => requestAnimationFrame(r));
           return document.querySelector(args[0])?.innerText ?? '';`,
          row.says[0],
        );
        // What was shown has been drawn (a picture is decoded to be drawn) before the peak is read.
        if (row.reveal) await app.run(row.reveal);
        await page.screenshot(row.screenshot);
        const growth = grown();
        console.log(`${row.name}: the web process grew by ${Math.round(growth / MiB)} MiB`);
        const problems = [
          !row.says[1].test(said) && `${row.says[0]} says ${JSON.stringify(said.slice(-300))}, not ${row.says[1]}`.slice(0, 600),
          !(growth <= row.bound) && `the web process grew by ${Math.round(growth / MiB)} MiB, over ${row.bound / MiB} MiB`,
        ].filter(Boolean);
        assert.deepEqual(problems, []);
      } finally {
        row.done?.();
      }
    });
  }
});
