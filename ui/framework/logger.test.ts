// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { sanitizeLogText } from './sanitize';

const shell = vi.hoisted(() => ({ inShell: true, invoke: vi.fn(async () => null) }));
vi.mock('./index', () => ({ isBackendAvailable: () => shell.inShell, invoke: shell.invoke }));

describe('sanitizeLogText', () => {
  it('renders errors, null and objects without their contents', () => {
    expect(sanitizeLogText('answer', { token: 'x' }, null, 5, () => 1)).toBe('answer [object] null 5 [object]');
    expect(sanitizeLogText('failed:', new Error('password=hunter2 rejected'))).toBe('failed: Error: password=[redacted] rejected');
  });

  it('keeps scheme, host and path of a URL and hides user information and query', () => {
    expect(sanitizeLogText('GET https://user:pw@hub.example/a/b?x=1#frag done')).toBe('GET https://[redacted]@hub.example/a/b?[redacted] done');
  });

  it.each([
    ['Authorization: Bearer abc.def, next', 'Authorization: [redacted], next'],
    ['sent bearer xyz123 ok', 'sent bearer [redacted] ok'],
    ['{"access_token": "abc", "x": 1}', '{"access_token": [redacted], "x": 1}'],
    ['api-key=k1 user=bob', 'api-key=[redacted] user=bob'],
    ['invalid type: string "secretvalue", expected u64', 'invalid type: string [redacted], expected u64'],
    ['jwt eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl end', 'jwt [redacted] end'],
  ])('redacts %s', (input, output) => {
    expect(sanitizeLogText(input)).toBe(output);
  });

  it('redacts long opaque runs but not plain words', () => {
    const letters = 'a'.repeat(36);
    expect(sanitizeLogText(letters)).toBe(letters);
    expect(sanitizeLogText('ab12'.repeat(8))).toBe('[redacted]');
    expect(sanitizeLogText('aBcDe'.repeat(9))).toBe('[redacted]');
  });

  it('cuts long texts back to a boundary, then caps them', () => {
    const text = `${'word '.repeat(790)}${'x'.repeat(1050)}`;
    const out = sanitizeLogText(text);
    expect(out.endsWith('…')).toBe(true);
    expect(out.length).toBe(1001);
    expect(out).not.toContain('x');
  });

  it('replaces control characters and repairs lone surrogates', () => {
    expect(sanitizeLogText('a\n\tb\u2028c \ud800 \ud83d\ude00')).toBe('a b c \ufffd \ud83d\ude00');
  });
});

describe('logger', () => {
  let logger: typeof import('./logger').logger;
  let now = 0;
  const forwarded = () =>
    (shell.invoke.mock.calls as unknown as [string, { message: string }][]).filter(([command]) => command === 'plugin:log|log').map(([, args]) => args.message);

  beforeEach(async () => {
    vi.resetModules();
    ({ logger } = await import('./logger'));
    shell.invoke.mockClear();
    shell.inShell = true;
    now = 1_000_000;
    vi.spyOn(Date, 'now').mockImplementation(() => now);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  it('drops debug and info entirely', () => {
    const debug = vi.spyOn(console, 'debug');
    logger.debug('a');
    logger.info('b');
    expect(debug).not.toHaveBeenCalled();
    expect(shell.invoke).not.toHaveBeenCalled();
  });

  it('shows objects on the console but forwards "[object]"', () => {
    const answer = { status: 'x' };
    logger.error('[App] failed:', answer);
    expect(console.error).toHaveBeenCalledWith(expect.stringMatching(/^\[\d\d:\d\d:\d\d\.\d{3}\] \[ERROR\] \[App\] failed:$/), answer);
    expect(forwarded()).toEqual(['[App] failed: [object]']);
  });

  it('lets a repeated record through once a minute with the suppressed count', () => {
    for (let i = 0; i < 5; i += 1) logger.warn('same');
    now += 60_000;
    logger.warn('same');
    expect(forwarded()).toEqual(['same', 'same [повторов подавлено: 4]']);
  });

  it('forgets all keys when a 201st new record arrives', () => {
    for (let i = 0; i < 200; i += 1) logger.warn(`w${i}`);
    logger.warn('new');
    logger.warn('w0');
    expect(forwarded().slice(-2)).toEqual(['new', 'w0']);
  });

  it('forwards nothing outside the shell and survives a failing backend', async () => {
    shell.inShell = false;
    logger.warn('quiet');
    expect(forwarded()).toEqual([]);
    shell.inShell = true;
    shell.invoke.mockRejectedValueOnce('no log plugin').mockRejectedValueOnce('no log plugin');
    logger.warn('one');
    logger.warn('two');
    await new Promise((resolve) => setTimeout(resolve, 0));
    const notices = vi.mocked(console.warn).mock.calls.filter(([first]) => String(first).startsWith('[logger]'));
    expect(notices).toHaveLength(1);
  });
});
