// Prints how the web view's URL parser (Node's `URL`, the same WHATWG rules)
// reads each input; the output is checked in as url_table.json.
//   node framework/net/tests/url_table.mjs > framework/net/tests/url_table.json
const inputs = [
  'http://192.168.1.50:7125/server/info', 'HTTP://192.168.1.50', 'http://203.0.113.5',
  'http://0xC0.0xA8.1.1/', 'http://0xc0a80101/', 'http://3232235777/', 'http://192.168.257/',
  'http://10.1/', 'http://127.1/', 'http://0x7f.1/', 'http://017700000001/', 'http://0177.0.0.1/',
  'http://127.0.0.1./', 'http://1.2.3.4.5/', 'http://256.0.0.1/', 'http://1.256.0.1/',
  'http://08.0.0.1/', 'http://0x/', 'http://1..2/', 'http://4294967295/', 'http://4294967296/',
  'http://%31%32%37.0.0.1/', 'http://printer.local/', 'http://Printer.LOCAL:80/a', 'http://foo.0x/',
  'http://foo.09/', 'http://user:pass@10.0.0.5:7125/x?y#z', 'http://user@10.0.0.5/', 'http://@10.0.0.5/',
  'http://a@b@10.0.0.5/', 'http://:@10.0.0.5/', 'http://user:pa:ss@10.0.0.5/', 'http://user:pass@/',
  'http://[::1]:7125/', 'http://[::1]/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[::ffff:192.168.1.1]/',
  'http://[1:0:0:2:0:0:0:3]/', 'http://[1::]/', 'http://[::]/', 'http://[1:2:3:4:5:6:7:8]/',
  'http://[::1/', 'http://[1:2:3:4:5:6:7:8:9]/', 'http://[::1.2.3.4x]/', 'http://[ffff::127.0.0.1]/',
  'http://10.0.0.5:80/', 'http://10.0.0.5:0080/', 'http://10.0.0.5:65535/', 'http://10.0.0.5:65536/',
  'http://10.0.0.5:7a/', 'http://10.0.0.5:/', 'https://10.0.0.5:443/', 'https://hub.kelvora.tech/api',
  'http:10.0.0.5/x', 'http:\\\\10.0.0.5\\a\\b', 'http:///10.0.0.5/', ' http://10.0.0.5/ ',
  'http://10.0.\t0.5/', 'http://10.0.0.5/a/./b/../c', 'http://10.0.0.5/a/%2e%2E/b', 'http://10.0.0.5/..',
  'http://10.0.0.5/a/b/.', 'http://10.0.0.5/a b', 'http://10.0.0.5/ä', 'http://10.0.0.5/{}`^|',
  "http://10.0.0.5/?a b'c\"", 'http://10.0.0.5/#a b`', 'http://10.0.0.5?x', 'http://10.0.0.5#f',
  'http://', 'http:///', 'http://exa mple/', 'http://a<b/', 'http://a%25b/', 'http://ex%41mple/',
  '10.0.0.5', '/relative', '', 'ftp://10.0.0.5/', 'ws://10.0.0.5:80/', 'WSS://10.0.0.5:443',
  'kelvora://localhost/index.html', 'kelvora://localhost', 'kelvora:opaque path', 'mailto:a@b',
  'foo://h:8080/p?q', 'foo://UPPER/Path', 'foo:/a/../b', 'foo://[::1]/', 'foo://a b/',
  'javascript:alert(1)', 'data:text/plain,hi', 'http://169.254.1.1/', 'http://100.63.255.255/',
  'http://172.31.255.255/', 'http://0.0.0.0/', 'http://0/', 'http://localhost:7125/',
  // Forms that other URL readers take for another host or port.
  'http://127.0.0.1:7125\\@localhost:9999/x', 'http://127.0.0.1:7125\\@127.0.0.2:9999/x',
  'http://localhost:9999@127.0.0.1:7125/x', 'http://127.0.0.1:7125@localhost:9999/x',
  'http://127.0.0.1:9999#@127.0.0.1:7125/', 'http://127.0.0.1:9999?@127.0.0.1:7125/',
  'http://127.0.0.1:7125;@localhost:9999/', 'http://127.0.0.1:7125%2f@localhost:9999/',
  'http://127.0.0.1:7125\n@localhost:9999/', 'http://local\thost:9999/', 'ht\ntp://127.0.0.1:7125/x',
  'http://127.0.0.1:71\r\n25/x', 'http://127%2e0%2e0%2e1:7125/x', 'http://127.0.0.1:7125/a/%2e%2e/%2E%2e/x',
  'http://127.0.0.1:7125/.%2e/x', 'http://[::1%25lo]:7125/', 'http://[fe80::1%lo]/', 'http://2130706433:7125/',
  'http://0x7f000001:7125/', 'http://0x7f.1:7125/', 'http://127.0.0.1:07125/', 'http://127.0.0.1:72661/',
  'http://127.0.0.1%00:7125/', 'http://127.0.0.1\u0000:7125/', 'http://127.0.0.1\u0001:7125/',
  'http://127.0.0.1 :7125/', 'http://[::ffff:127.0.0.1]:9999/', 'http://127.0.0.1:7125?\\@localhost:9999/',
  'http://user%40:p%3Aw@127.0.0.1:7125/', 'http://ü@127.0.0.1:7125/',
];
// References read against a base, as a Location header is.
const relatives = [
  ['/x', 'http://10.0.0.5:7125/a/b/c?q#f'], ['//10.0.0.6/x', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['\\\\10.0.0.6\\x', 'http://10.0.0.5:7125/a/b/c?q#f'], ['/\\10.0.0.6/x', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['\\/10.0.0.6', 'http://10.0.0.5:7125/a/b/c?q#f'], ['///10.0.0.6/x', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['x', 'http://10.0.0.5:7125/a/b/c?q#f'], ['./x', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['../x', 'http://10.0.0.5:7125/a/b/c?q#f'], ['../../../../x', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['..', 'http://10.0.0.5:7125/a/b/c?q#f'], ['.', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['', 'http://10.0.0.5:7125/a/b/c?q#f'], ['?y', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['#g', 'http://10.0.0.5:7125/a/b/c?q#f'], ['x?y#z', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['http:x', 'http://10.0.0.5:7125/a/b/c?q#f'], ['http:/x', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['http:', 'http://10.0.0.5:7125/a/b/c?q#f'], ['http:\\\\10.0.0.6', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['http://10.0.0.6/x', 'http://10.0.0.5:7125/a/b/c?q#f'], ['https:x', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['foo:x', 'http://10.0.0.5:7125/a/b/c?q#f'], ['x\\y', 'http://10.0.0.5:7125/a/b/c?q#f'],
  ['%2e%2e/x', 'http://10.0.0.5:7125/a/b/c?q#f'], [' \t/x\n ', 'http://10.0.0.5:7125/a/b/c?q#f'],
  [':9999/x', 'http://10.0.0.5:7125/a/b/c?q#f'], ['//localhost:9999/x', 'http://user:pw@10.0.0.5/'],
  ['/\\localhost:9999/', 'http://10.0.0.5/'], ['x', 'http://10.0.0.5'],
  ['x', 'foo://h/a/b'], ['/x', 'foo://h/a/b'], ['//g/x', 'foo://h/a/b'], ['\\x', 'foo://h/a/b'],
  ['?y', 'foo://h/a/b'], ['#z', 'foo://h/a/b'], ['..', 'foo://h/a/b'], ['x', 'foo://h'],
  ['x', 'foo:/a/b'], ['//h/x', 'foo:/a/b'], ['#z', 'mailto:a@b'], ['x', 'mailto:a@b'],
];
const read = (input, base) => {
  try {
    const u = new URL(input, base);
    return { input, ...(base === undefined ? {} : { base }), href: u.href, protocol: u.protocol, username: u.username, password: u.password,
      hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash,
      origin: u.origin };
  } catch {
    return { input, ...(base === undefined ? {} : { base }), failure: true };
  }
};
const rows = [...inputs.map((input) => read(input)), ...relatives.map(([input, base]) => read(input, base))];
console.log(JSON.stringify(rows, null, 1));
