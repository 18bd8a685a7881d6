import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { describe, expect, it } from 'vitest';
import { useConfirm } from './ConfirmDialog';
import { WarningIcon } from './Icons';
import { Modal, modalSize } from './Modal';
import { useFocusReturn } from './useFocusReturn';

// The kit reads its few texts from whatever translations the page set up.
void i18next.use(initReactI18next).init({ lng: 'ru', resources: { ru: { translation: { common: { cancel: 'Отмена', confirm: 'Подтвердить' } } } }, initAsync: false });

describe('useConfirm', () => {
  it('shows the neutral look without danger and resolves false on cancel', async () => {
    let ask: ReturnType<typeof useConfirm>['confirm'] | undefined;
    function Host() {
      const { dialog, confirm } = useConfirm();
      ask = confirm;
      return dialog;
    }
    render(<Host />);
    let answer: Promise<boolean> | undefined;
    act(() => {
      answer = ask!({ title: 'Remove?', message: 'Gone for good', danger: false });
    });
    await screen.findByText('Remove?');
    expect(document.querySelector('[data-tone]')?.getAttribute('data-tone')).toBe('neutral');
    fireEvent.click(screen.getByText('Отмена'));
    await expect(answer).resolves.toBe(false);
  });

  it('resolves true on confirm', async () => {
    let ask: ReturnType<typeof useConfirm>['confirm'] | undefined;
    function Host() {
      const { dialog, confirm } = useConfirm();
      ask = confirm;
      return dialog;
    }
    render(<Host />);
    let answer: Promise<boolean> | undefined;
    act(() => {
      answer = ask!({ title: 'Go?', message: 'x', confirmLabel: 'Yes' });
    });
    fireEvent.click(await screen.findByText('Yes'));
    await expect(answer).resolves.toBe(true);
  });
});

describe('Modal', () => {
  it('maps widths to sizes and keeps a given width inline', async () => {
    expect(modalSize(undefined)).toBe('md');
    expect(modalSize('500px')).toBe('sm');
    expect(modalSize('900px')).toBe('xl');
    expect(modalSize('700px')).toBe('md');
    render(
      <Modal isOpen onClose={() => {}} maxWidth="700px" title="T">
        body
      </Modal>,
    );
    const panel = (await screen.findByRole('dialog')) as HTMLElement;
    expect(panel.style.maxWidth).toBe('700px');
  });
});

describe('useFocusReturn', () => {
  function setup(fallback?: HTMLElement) {
    let handlers: ReturnType<typeof useFocusReturn> | undefined;
    function Probe() {
      handlers = useFocusReturn(undefined, () => fallback);
      return null;
    }
    render(<Probe />);
    return handlers!;
  }

  it('returns focus to the opener when focus was lost, or to the fallback when the opener left', () => {
    const opener = document.createElement('button');
    const fallback = document.createElement('button');
    document.body.append(opener, fallback);
    const handlers = setup(fallback);

    opener.focus();
    handlers.onOpenAutoFocus(new Event('open', { cancelable: true }));
    opener.blur();
    const close = new Event('close', { cancelable: true });
    handlers.onCloseAutoFocus(close);
    expect(close.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(opener);

    handlers.onOpenAutoFocus(new Event('open', { cancelable: true }));
    opener.blur();
    opener.remove();
    handlers.onCloseAutoFocus(new Event('close', { cancelable: true }));
    expect(document.activeElement).toBe(fallback);
    fallback.remove();
  });

  it('leaves focus alone when something still holds it', async () => {
    const opener = document.createElement('button');
    const other = document.createElement('input');
    document.body.append(opener, other);
    const handlers = setup();
    opener.focus();
    handlers.onOpenAutoFocus(new Event('open', { cancelable: true }));
    other.focus();
    handlers.onCloseAutoFocus(new Event('close', { cancelable: true }));
    await waitFor(() => expect(document.activeElement).toBe(other));
    opener.remove();
    other.remove();
  });
});

describe('the kit icons', () => {
  it('draw in the colour given, else in the colour their classes give', () => {
    const { container } = render(
      <>
        <WarningIcon color="var(--color-warn)" />
        <WarningIcon className="text-destructive" />
      </>,
    );
    const [given, classed] = [...container.querySelectorAll('svg')];
    expect([given!.getAttribute('stroke'), given!.style.color]).toEqual(['currentColor', 'var(--color-warn)']);
    expect([classed!.getAttribute('stroke'), classed!.getAttribute('style')]).toEqual(['currentColor', null]);
  });
});
