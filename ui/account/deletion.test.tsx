import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const hub = vi.hoisted(() => ({ hubRequest: vi.fn() }));
vi.mock('../services/hub/apiClient', () => hub);
vi.mock('../framework/logger', () => import('../services/session/testDoubles'));

import { i18n, initI18n } from '../services/i18n';
import { AccountDeletion } from './AccountDeletion';
import { filedOnDate, readDeletionRequest } from './deletion';

initI18n([]);
const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
const pending = { id: 7, status: 'pending', created_at: '2026-03-05T10:00:00Z' };

beforeEach(async () => {
  hub.hubRequest.mockReset();
  await i18n.changeLanguage('en');
});

describe('deletion request answers', () => {
  it.each([
    [{ request: pending }, { id: '7', status: 'pending', createdAt: '2026-03-05T10:00:00Z' }],
    [{ request: { status: 'rejected' } }, { id: '', status: 'rejected', createdAt: null }],
    [{ request: { id: 1, status: 'deleted' } }, null],
    [{ request: null }, null],
    [[pending], null],
    ['text', null],
  ])('%j reads %j', (body, request) => expect(readDeletionRequest(body)).toEqual(request));

  it('writes the filed-on date in the interface language, nothing for a bad date', () => {
    expect(filedOnDate('2026-03-05T10:00:00Z', 'en')).toBe('March 5, 2026');
    expect(filedOnDate('2026-03-05T10:00:00Z', 'ru')).toBe('5 марта 2026 г.');
    expect(filedOnDate('yesterday', 'en')).toBeNull();
    expect(filedOnDate(null, 'en')).toBeNull();
  });
});

async function openForm(first: Response) {
  hub.hubRequest.mockResolvedValueOnce(first);
  render(<AccountDeletion token="t" email="ann@example.com" />);
  await act(async () => {});
  fireEvent.click(screen.getByRole('button', { name: 'Delete account' }));
}
const destructive = () => screen.getAllByRole('button', { name: 'Delete account' }).at(-1)!;

describe('the deletion controls', () => {
  it('sends a blank reason as null once, however often the button is pressed, and confirms', async () => {
    await openForm(answer(200, { request: null }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '   ' } });
    let settle!: (response: Response) => void;
    hub.hubRequest.mockReturnValueOnce(new Promise((resolve) => (settle = resolve)));
    fireEvent.click(destructive());
    fireEvent.click(destructive());
    await act(async () => settle(answer(201, { request: pending })));
    expect(hub.hubRequest).toHaveBeenCalledTimes(2);
    expect(hub.hubRequest.mock.calls[1]).toEqual(['/api/user/deletion-request', { method: 'POST', body: '{"reason":null}' }, 't']);
    expect(screen.getByText('Request received')).toBeTruthy();
    expect(screen.getByText('We will delete the account and its data within 30 days. The request was filed for ann@example.com.')).toBeTruthy();
    expect(screen.getAllByText('Filed March 5, 2026.', { exact: false }).length).toBeGreaterThan(0);
    // The status line sits behind the open dialog (hidden from the accessibility tree meanwhile).
    expect(document.querySelector('[data-deletion-status]')?.textContent).toContain('Deletion request received.');
  });

  it.each([
    ['409 with a request', answer(409, { request: pending }), 'You already have a request', true],
    ['409 without one', answer(409, { error: 'exists' }), 'You already have a request', false],
  ])('%s confirms with the existing title', async (_, response, title, active) => {
    await openForm(answer(200, {}));
    hub.hubRequest.mockResolvedValueOnce(response);
    await act(async () => fireEvent.click(destructive()));
    expect(screen.getByText(title)).toBeTruthy();
    expect(document.querySelector('[data-deletion-status]') !== null).toBe(active);
  });

  it('a rejected request keeps the form; a failure offers to try again with the reason kept', async () => {
    await openForm(answer(200, { request: { id: 1, status: 'rejected' } }));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'moving on' } });
    hub.hubRequest.mockResolvedValueOnce(answer(200, { request: { id: 2, status: 'rejected' } }));
    await act(async () => fireEvent.click(destructive()));
    expect(screen.getByText('Delete your account?')).toBeTruthy();
    hub.hubRequest.mockResolvedValueOnce(answer(500, {}));
    await act(async () => fireEvent.click(destructive()));
    expect(screen.getByText('Could not send the request. Check your connection and try again.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('moving on');
    expect(hub.hubRequest.mock.calls[2][1].body).toBe('{"reason":"moving on"}');
  });

  it('drops a status read under the previous token once the token changed', async () => {
    const held: ((response: Response) => void)[] = [];
    hub.hubRequest.mockImplementation(() => new Promise((resolve) => held.push(resolve)));
    const view = render(<AccountDeletion token="a" email="" />);
    view.rerender(<AccountDeletion token="b" email="" />);
    expect(hub.hubRequest.mock.calls.map((call) => call[2])).toEqual(['a', 'b']);
    await act(async () => held[1](answer(200, { request: null })));
    await act(async () => held[0](answer(200, { request: pending })));
    expect(document.querySelector('[data-deletion-status]'), "the previous token's request replaced the current one").toBeNull();
  });

  it('keeps a filed request when the read started before the submission answers afterwards', async () => {
    let settleRead!: (response: Response) => void;
    hub.hubRequest.mockReturnValueOnce(new Promise((resolve) => (settleRead = resolve)));
    render(<AccountDeletion token="t" email="" />);
    fireEvent.click(screen.getByRole('button', { name: 'Delete account' }));
    hub.hubRequest.mockResolvedValueOnce(answer(201, { request: pending }));
    await act(async () => fireEvent.click(destructive()));
    expect(screen.getByText('Request received')).toBeTruthy();
    await act(async () => settleRead(answer(200, { request: null })));
    expect(document.querySelector('[data-deletion-status]'), 'the read started before the submission erased the filed request').not.toBeNull();
    expect(screen.getByText('Request received')).toBeTruthy();
  });

  it('a bad created_at hides the filed-on text of the status line', async () => {
    hub.hubRequest.mockResolvedValueOnce(answer(200, { request: { id: 1, status: 'approved', created_at: 'soon' } }));
    render(<AccountDeletion token="t" email="" />);
    await act(async () => {});
    expect(screen.getByRole('status').textContent).toBe('Deletion request approved. The data is being deleted.');
  });
});
