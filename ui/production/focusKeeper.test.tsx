import { act, render } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
import { focusCandidates, useFocusKeeper } from './focusKeeper';

describe('focus candidates', () => {
  it.each([
    [['a', 'b', 'c'], 'b', ['a', 'c'], ['c']],
    [['a', 'b', 'c'], 'b', ['a', 'b', 'c'], ['b', 'c']],
    [['a', 'b'], 'b', ['a'], []],
    [['a'], 'x', ['a'], []],
  ])('after %j, focused %s, now %j → %j', (previous, focused, current, result) => {
    expect(focusCandidates(previous, focused, new Set(current))).toEqual(result);
  });
});

function List({ items }: { items: { key: string; enabled: boolean }[] }) {
  const list = useRef<HTMLDivElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const keep = useFocusKeeper(
    list,
    items.map((item) => item.key),
    heading,
  );
  return (
    <div>
      <h2 ref={heading} tabIndex={-1}>
        Do now
      </h2>
      <div ref={list} onFocus={keep}>
        {items.map((item) => (
          <div key={item.key} data-focus-key={item.key}>
            <button type="button" disabled={!item.enabled}>
              {item.key}
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}

describe('useFocusKeeper', () => {
  it('moves focus to the next item that still exists, else to the heading', () => {
    const view = render(
      <List
        items={[
          { key: 'a', enabled: true },
          { key: 'b', enabled: true },
          { key: 'c', enabled: false },
          { key: 'd', enabled: true },
        ]}
      />,
    );
    act(() => view.getByText('b').focus());
    view.rerender(
      <List
        items={[
          { key: 'a', enabled: true },
          { key: 'c', enabled: false },
          { key: 'd', enabled: true },
        ]}
      />,
    );
    expect(document.activeElement?.textContent).toBe('d');
    view.rerender(<List items={[{ key: 'a', enabled: true }]} />);
    expect(document.activeElement?.textContent).toBe('Do now');
  });

  it('leaves focus alone while a dialog is open', () => {
    const view = render(
      <List
        items={[
          { key: 'a', enabled: true },
          { key: 'b', enabled: true },
        ]}
      />,
    );
    act(() => view.getByText('a').focus());
    const dialog = document.body.appendChild(Object.assign(document.createElement('div'), { role: 'dialog' }));
    dialog.setAttribute('role', 'dialog');
    view.rerender(<List items={[{ key: 'b', enabled: true }]} />);
    expect(document.activeElement?.textContent).not.toBe('b');
    dialog.remove();
  });
});
