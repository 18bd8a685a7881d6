// Runs the fake identity provider for the C++ tests: makes a throwaway CA
// and server certificate in the folder given as the first argument, starts
// the fake and a plain HTTP control server on loopback, and prints one JSON
// line {origin, control, ca}. The control server takes POST /users (a User),
// /sources (the list), /faults ({prefix: Fault} replaces all), /settings
// ({rotateRefresh, enrollmentEmailStage, accessTtlSeconds, socialUser}),
// /tokens ({username, ttlSeconds} → issued tokens), /browse ({url} → the
// callback URL reached), and GET /log.
import { readFileSync } from 'node:fs';
import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo } from 'node:net';
import { makeTls } from '../tls.ts';
import { startIdp, type Fault } from './idp.ts';

const dir = process.argv[2];
const clientId = process.argv[3] ?? 'Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz';
const tls = makeTls(dir);

const idp = await startIdp({
  clientId,
  key: readFileSync(tls.key),
  cert: readFileSync(tls.cert),
  ca: readFileSync(tls.caFile),
});

async function bodyOf(request: IncomingMessage): Promise<any> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  return JSON.parse(Buffer.concat(chunks).toString('utf8') || 'null');
}

const control = createServer(async (request, response) => {
  const reply = (value: unknown) => {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(value ?? null));
  };
  try {
    if (request.method === 'GET' && request.url === '/log') return reply(idp.log);
    const body = await bodyOf(request);
    switch (request.url) {
      case '/users':
        idp.users.set(body.username, body);
        return reply(null);
      case '/sources':
        idp.sources = body;
        return reply(null);
      case '/faults':
        idp.faults = new Map(Object.entries(body as Record<string, Fault>));
        return reply(null);
      case '/settings':
        Object.assign(idp, body);
        return reply(null);
      case '/tokens':
        return reply(idp.issueTokens(body.username, body.ttlSeconds));
      case '/browse':
        return reply({ url: await idp.browse(body.url) });
    }
    response.writeHead(404);
    response.end();
  } catch (error) {
    response.writeHead(500, { 'Content-Type': 'text/plain' });
    response.end(String(error));
  }
});
await new Promise<void>((resolve) => control.listen(0, '127.0.0.1', resolve));
const port = (control.address() as AddressInfo).port;
process.stdout.write(`${JSON.stringify({ origin: idp.origin, control: `http://127.0.0.1:${port}`, ca: tls.caFile })}\n`);
