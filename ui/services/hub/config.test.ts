import { describe, expect, it } from 'vitest';
import * as config from './config';

describe('hosts named by the backend', () => {
  it('takes bare origins and keeps the built-in ones for anything else', () => {
    config.applyBackendHosts({ hub: 'https://evil.example/path', id: 'javascript:alert(1)' });
    expect([config.API_BASE_URL, config.AUTHENTIK_BASE_URL]).toEqual(['https://hub.kelvora.tech', 'https://id.kelvora.tech']);
    for (const answer of [null, 'https://127.0.0.1:1', { hub: 42 }, { hub: 'https://127.0.0.1:8443/' }, { hub: 'ftp://127.0.0.1' }]) {
      config.applyBackendHosts(answer);
    }
    expect(config.API_BASE_URL).toBe('https://hub.kelvora.tech');
    config.applyBackendHosts({ hub: 'https://127.0.0.1:8443', id: 'http://127.0.0.1:9000' });
    expect([config.API_BASE_URL, config.AUTHENTIK_BASE_URL]).toEqual(['https://127.0.0.1:8443', 'http://127.0.0.1:9000']);
  });
});
