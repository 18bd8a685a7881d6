// Opens ZRN1 containers with Node's own crypto, independently of the
// application's writer: header "ZRN1" + little-endian segment size + salt,
// key HKDF-SHA256(salt, data key, "zrn1-stream"), AES-256-GCM per segment with
// nonce salt[0..8] + big-endian index and associated data header + final flag.
import { createDecipheriv, hkdfSync } from 'node:crypto';

const HEADER = 24;
const TAG = 16;
const MAX_SEGMENT = 64 * 1024 * 1024;

export class ZrnOpenError extends Error {}

export function streamKey(dataKey: Buffer, salt: Buffer): Buffer {
  return Buffer.from(hkdfSync('sha256', dataKey, salt, Buffer.from('zrn1-stream'), 32));
}

// The plaintext of a whole container; throws ZrnOpenError when it does not open.
export function openContainer(container: Buffer, dataKey: Buffer): Buffer {
  if (container.length < HEADER || container.subarray(0, 4).toString('latin1') !== 'ZRN1') {
    throw new ZrnOpenError('not a ZRN1 container');
  }
  const header = container.subarray(0, HEADER);
  const segmentSize = header.readUInt32LE(4);
  if (segmentSize < 1 || segmentSize > MAX_SEGMENT) throw new ZrnOpenError(`bad segment size ${segmentSize}`);
  const salt = header.subarray(8, 24);
  const key = streamKey(dataKey, salt);
  const unit = segmentSize + TAG;
  const pieces: Buffer[] = [];
  let at = HEADER;
  for (let index = 0; ; index++) {
    const end = Math.min(at + unit, container.length);
    const final = end === container.length;
    const sealed = container.subarray(at, end);
    if (sealed.length < TAG) throw new ZrnOpenError(`segment ${index} is truncated`);
    const nonce = Buffer.alloc(12);
    salt.copy(nonce, 0, 0, 8);
    nonce.writeUInt32BE(index, 8);
    const decipher = createDecipheriv('aes-256-gcm', key, nonce, { authTagLength: TAG });
    decipher.setAAD(Buffer.concat([header, Buffer.from([final ? 1 : 0])]));
    decipher.setAuthTag(sealed.subarray(sealed.length - TAG));
    try {
      pieces.push(decipher.update(sealed.subarray(0, sealed.length - TAG)), decipher.final());
    } catch {
      throw new ZrnOpenError(`segment ${index} does not authenticate`);
    }
    if (final) return Buffer.concat(pieces);
    at = end;
  }
}
