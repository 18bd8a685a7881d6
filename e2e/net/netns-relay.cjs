// A TCP relay between network namespaces, run by plain `node` (it starts
// once per connection, so it stays small and untranspiled).
//   listen <port> <netns file> <target port> [<address>]: accepts on
//     <address> (127.0.0.1 when not given) port <port> (0: any; the port is
//     printed once listening) in the namespace it runs in, and joins each connection to 127.0.0.1:<target port> inside the
//     namespace of <netns file> through a `connect` relay started there.
//   connect <port>: joins its standard input and output to 127.0.0.1:<port>.
'use strict';
const net = require('node:net');
const { spawn } = require('node:child_process');

const [mode, port, netns, targetPort, address = '127.0.0.1'] = process.argv.slice(2);

if (mode === 'connect') {
  const socket = net.connect(Number(port), '127.0.0.1');
  socket.on('error', () => process.exit(1));
  socket.on('close', () => process.exit(0));
  process.stdin.pipe(socket);
  socket.pipe(process.stdout);
} else if (mode === 'listen') {
  const server = net.createServer((socket) => {
    const child = spawn('nsenter', [`--net=${netns}`, process.execPath, __filename, 'connect', targetPort], {
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    socket.pipe(child.stdin);
    child.stdout.pipe(socket);
    child.stdin.on('error', () => {});
    socket.on('error', () => child.kill());
    child.on('exit', () => socket.end());
  });
  server.listen(Number(port), address, () => process.stdout.write(`${server.address().port}\n`));
  process.on('SIGTERM', () => process.exit(0));
} else {
  process.stderr.write('usage: netns-relay.cjs listen <port> <netns file> <target port> [<address>] | connect <port>\n');
  process.exit(2);
}
