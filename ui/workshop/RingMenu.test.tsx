import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { initI18n } from '../services/i18n';
import { dockTexts } from './dock/texts';
import type { ActionItem } from './actions';
import { RingMenu, type RingProps } from './RingMenu';
import type { PrinterView } from './viewModel';

initI18n([dockTexts]);

const view = { id: 'local:ring', name: 'Vera', state: 'printing', shape: 'open', x: 0, z: 0, row: 0, stop: 1 } as unknown as PrinterView;
const items: ActionItem[] = [
  { id: 'pause', labelKey: 'workshop.actions.pause', icon: 'pause' },
  { id: 'cancel', labelKey: 'workshop.actions.cancel', icon: 'cancel', danger: true, confirmKey: 'workshop.actions.cancelConfirm' },
  { id: 'open', labelKey: 'workshop.actions.open', icon: 'open' },
];

function ring(isLocked: RingProps['isLocked'], onRun: RingProps['onRun']) {
  return (
    <RingMenu
      view={view}
      items={items}
      isLocked={isLocked}
      restartFile={null}
      ring={{ id: view.id, serial: 1, pointer: null, byKeyboard: false, byTouch: false }}
      project={() => ({ x: 600, y: 450, behind: false })}
      bounds={{ width: 1200, height: 900, clear: 0 }}
      query=""
      closing={false}
      camera={{ src: null, hasNoCamera: true, isLive: false, stage: null }}
      onQuery={() => undefined}
      onRun={onRun}
      onClose={() => undefined}
      onOpenCamera={() => undefined}
      follow={() => undefined}
    />
  );
}

describe('ring menu', () => {
  it('greys out the bubbles the action set locks and ignores presses on them until they unlock', () => {
    const onRun = vi.fn();
    const busy = (item: ActionItem) => !['open', 'cancel'].includes(item.id);
    const { rerender } = render(ring(busy, onRun));
    const disabled = (id: string) => (screen.getByTestId(`ring-${id}`) as HTMLButtonElement).disabled;
    expect(['pause', 'cancel', 'open'].map(disabled)).toEqual([true, false, false]);
    fireEvent.click(screen.getByTestId('ring-pause'));
    expect(onRun).not.toHaveBeenCalled();

    rerender(ring(() => false, onRun));
    expect(disabled('pause')).toBe(false);
    fireEvent.click(screen.getByTestId('ring-pause'));
    expect(onRun).toHaveBeenCalledWith('pause', null);
  });
});
