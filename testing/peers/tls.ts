// A throwaway CA and a server certificate for a loopback address (127.0.0.1
// unless given) signed by it, valid for a day, made with the openssl tool in
// `dir`; shared by the Node fakes and the end-to-end tests.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export interface Tls {
  caFile: string;
  key: string;
  cert: string;
}

export function makeTls(dir: string, address = '127.0.0.1'): Tls {
  const file = (name: string) => join(dir, name);
  const openssl = (...args: string[]) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  const ecKey = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl('req', '-x509', ...ecKey, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', '1',
    '-subj', '/CN=Kelvora test CA', '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign');
  openssl('req', ...ecKey, '-keyout', file('server.key'), '-out', file('server.csr'), '-subj', `/CN=${address}`);
  writeFileSync(file('server.ext'), `subjectAltName=IP:${address}\nbasicConstraints=CA:FALSE\n`);
  openssl('x509', '-req', '-in', file('server.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-days', '1', '-out', file('server.pem'), '-extfile', file('server.ext'));
  return { caFile: file('ca.pem'), key: file('server.key'), cert: file('server.pem') };
}
