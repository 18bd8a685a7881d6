// Writes the throwaway CA and the 127.0.0.1 server certificate of tls.ts
// into the folder given (ca.pem, server.pem, server.key), for C++ tests.
import { makeTls } from './tls.ts';

makeTls(process.argv[2]);
