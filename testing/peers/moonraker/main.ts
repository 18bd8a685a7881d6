// Runs fake printers for a test: the first argument is a JSON list of
// PrinterOptions. Prints one JSON line {control, printers: [{host, baseUrl,
// apiKey}]} once all listen. The control server (loopback, ephemeral port)
// takes, per printer, POST /<host>/{objects, klippy, shutdown, respond, tick,
// faults, drop, files, save-config, print} and GET /<host>/{calls, received,
// sockets}, and GET /<host>/{pair-requests, companion}. FAKE_CONTROL_HOST names another
// address for the control server (one a test in another network namespace reaches).
import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo } from 'node:net';
import { FakePrinter, type PrinterOptions } from './printer.ts';

const options = JSON.parse(process.argv[2] ?? '[]') as PrinterOptions[];
const printers = new Map<string, FakePrinter>();
for (const option of options) {
  const printer = new FakePrinter(option);
  await printer.start();
  printers.set(option.host, printer);
}

async function bodyOf(request: IncomingMessage): Promise<any> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  return JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
}

const control = createServer(async (request, response) => {
  const reply = (status: number, value: unknown) => {
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(value ?? null));
  };
  const [, host = '', action = ''] = (request.url ?? '').split('/');
  const printer = printers.get(host);
  if (!printer) return reply(404, { error: `no printer ${host}` });
  const { moonraker } = printer;
  const klipper = moonraker.klipper;
  try {
    if (request.method === 'GET') {
      if (action === 'calls') return reply(200, moonraker.calls);
      if (action === 'received') return reply(200, klipper.received);
      if (action === 'sockets') return reply(200, moonraker.socketCount);
      if (action === 'pair-requests') return reply(200, printer.pairRequests);
      if (action === 'companion') return reply(200, printer.companionLog);
      return reply(404, null);
    }
    const body = await bodyOf(request);
    switch (action) {
      case 'objects':
        for (const [name, fields] of Object.entries(body)) klipper.set(name, fields as Record<string, unknown>);
        break;
      case 'klippy':
        klipper.setKlippyState(body.state, body.message ?? '');
        break;
      case 'shutdown':
        klipper.shutdown(body.message);
        break;
      case 'respond':
        klipper.respond(body.message);
        break;
      case 'tick':
        klipper.tick(body.seconds ?? 1, body.bytes ?? 0);
        break;
      case 'faults':
        moonraker.faults = body;
        break;
      case 'drop':
        moonraker.dropSockets();
        break;
      case 'files':
        klipper.putFile(body.root ?? 'gcodes', body.path, body.content ?? '');
        break;
      case 'save-config':
        klipper.setSaveConfigPending(body.items ?? {});
        break;
      case 'print':
        klipper.startPrint(body.filename);
        break;
      default:
        return reply(404, null);
    }
    reply(200, null);
  } catch (error) {
    reply(500, { error: String(error) });
  }
});
const controlHost = process.env.FAKE_CONTROL_HOST || '127.0.0.1';
await new Promise<void>((resolve) => control.listen(0, controlHost, resolve));
console.log(
  JSON.stringify({
    control: `http://${controlHost}:${(control.address() as AddressInfo).port}`,
    printers: [...printers.values()].map((printer) => ({ host: printer.options.host, baseUrl: printer.baseUrl, apiKey: printer.moonraker.apiKey })),
  }),
);
const stop = async () => {
  await Promise.all([...printers.values()].map((printer) => printer.stop()));
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
