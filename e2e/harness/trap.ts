// A TCP listener on 127.0.0.1 standing in for a host the application must
// not reach: it counts each connection and drops it at once, so a client
// that reaches it fails fast instead of waiting for an answer.
import { createServer, type AddressInfo } from 'node:net';

export interface Trap {
  port: number;
  // Connections accepted so far.
  connections(): number;
  close(): Promise<void>;
}

export async function tcpTrap(): Promise<Trap> {
  let connections = 0;
  const server = createServer((socket) => {
    connections += 1;
    socket.destroy();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return { port, connections: () => connections, close: () => new Promise<void>((resolve) => server.close(() => resolve())) };
}
