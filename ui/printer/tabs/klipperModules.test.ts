// @vitest-environment jsdom
import { render } from '@testing-library/react';
import { createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { NO_COMPANION } from '../../services/printers/page/companion';
import { CompanionInfoProvider } from '../../services/printers/page/contexts';
import KlipperModulesSlot from './KlipperModulesPanel';
import { blockOf, installModules, loadCatalogue } from './klipperModules';

const answer = (status: number, body: unknown) => async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
const catalogue = (gate: object, verified = true) => ({
  modules: [{ id: 'idex_probe', name: 'IDEX probe', version: '2.1', summary: 'Per-head offsets' }],
  access: { verified, host: 'kiosk.local' },
  gate,
});

describe('klipper modules', () => {
  it('reads the catalogue or says why not', async () => {
    expect(await loadCatalogue(answer(200, catalogue({ state: 'open' })))).toMatchObject({ kind: 'ready', status: { modules: [{ id: 'idex_probe' }] } });
    expect(await loadCatalogue(answer(403, ''))).toEqual({ kind: 'forbidden' });
    expect(await loadCatalogue(answer(500, { error: 'core too old' }))).toEqual({ kind: 'unavailable', detail: 'core too old' });
    expect(await loadCatalogue(answer(502, ''))).toEqual({ kind: 'unavailable', detail: 'HTTP 502' });
    expect(await loadCatalogue(answer(200, 'plain'))).toEqual({ kind: 'unavailable', detail: 'plain' });
  });

  it.each([
    [catalogue({ state: 'blocked', printer_state: 'printing' }), { key: 'klipperModules.blockedBusy', values: { state: 'printing' } }],
    [catalogue({ state: 'blocked' }), { key: 'klipperModules.blockedBusy', values: { state: 'busy' } }],
    [catalogue({ state: 'unknown' }), { key: 'klipperModules.blockedUnknown' }],
    [catalogue({ state: 'open' }, false), { key: 'klipperModules.blockedNoAccess' }],
    [catalogue({ state: 'open' }), null],
  ])('%j blocks with %j', async (body, block) => {
    const load = await loadCatalogue(answer(200, body));
    expect(load.kind === 'ready' && blockOf(load.status)).toEqual(block);
  });

  it('installs and reports, or refuses with the reason', async () => {
    expect(await installModules(answer(200, { installed: [{ id: 'a', files: [{ file: 'a.py', outcome: 'updated' }] }] }), ['a'], 'forbidden')).toEqual({
      kind: 'done',
      installed: [{ id: 'a', files: [{ file: 'a.py', outcome: 'updated' }] }],
    });
    expect(await installModules(answer(409, { error: 'printer is printing' }), ['a'], 'forbidden')).toEqual({ kind: 'refused', message: 'printer is printing' });
    expect(await installModules(answer(403, ''), ['a'], 'forbidden')).toEqual({ kind: 'refused', message: 'forbidden', forbidden: true });
    expect(await installModules(answer(200, {}), [], 'forbidden')).toEqual({ kind: 'refused', message: 'no modules requested' });
    expect(await installModules(answer(200, {}), ['a'], 'forbidden')).toEqual({ kind: 'done', installed: [] });
  });
});

describe('klipper modules slot', () => {
  it('shows nothing unless the companion is reached directly and offers modules', () => {
    const direct = { ...NO_COMPANION, present: true, viaDaemon: false, features: ['klipper-modules'] };
    const { container } = render(createElement(CompanionInfoProvider, { value: direct }, createElement(KlipperModulesSlot)));
    expect(container.innerHTML).toBe('');
  });
});
