// The dock head's "more" menu: the printer's further actions, submenus one level at a time.
import { MoreHorizontal } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ActionItem } from '../actions';

interface MoreMenuProps {
  items: readonly ActionItem[];
  isArmed: (id: string) => boolean;
  /** Presses an item; true when it ran. */
  onPress: (item: ActionItem) => boolean;
}

/** A menu item: armed for a second press, dangerous, or plain. */
const ITEM_CLASS = 'flex items-center justify-between gap-2 rounded-lg px-2.5 py-1.5 text-left hover:bg-white/10';
const ITEM_LOOK = { armed: 'bg-red-500/40 text-white', danger: 'text-red-300', plain: '' };

export function MoreMenu({ items, isArmed, onPress }: MoreMenuProps) {
  const { t } = useTranslation();
  const [path, setPath] = useState<ActionItem[] | null>(null);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!path) return undefined;
    const outside = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !box.current?.contains(event.target)) setPath(null);
    };
    window.addEventListener('pointerdown', outside, true);
    return () => window.removeEventListener('pointerdown', outside, true);
  }, [path]);
  const level = path && path.length ? (path[path.length - 1]!.children ?? []) : items;
  return (
    <div ref={box} className="relative">
      <button
        className="rounded-xl bg-white/10 p-1.5"
        aria-label={t('workshop.actions.more')}
        aria-haspopup="menu"
        aria-expanded={!!path}
        onClick={() => setPath(path ? null : [])}
        data-testid="dock-more"
      >
        <MoreHorizontal className="h-4 w-4" />
      </button>
      {path && (
        <div
          role="menu"
          className="absolute right-0 top-full z-30 mt-1 flex w-[216px] flex-col rounded-xl border border-white/10 bg-workshop-menu p-1 text-xs shadow-xl"
          data-testid="dock-more-menu"
        >
          {path.length > 0 && (
            <button role="menuitem" className="rounded-lg px-2.5 py-1.5 text-left text-muted-foreground hover:bg-white/10" onClick={() => setPath(path.slice(0, -1))}>
              {`‹ ${t('workshop.actions.back')}`}
            </button>
          )}
          {level.map((item) => (
            <button
              key={item.id}
              role={item.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
              aria-checked={item.checked}
              className={`${ITEM_CLASS} ${ITEM_LOOK[isArmed(item.id) ? 'armed' : item.danger || item.id === 'delete' ? 'danger' : 'plain']}`}
              data-testid={`dock-more-${item.id}`}
              onClick={() => {
                if (item.children) setPath([...path, item]);
                else if (onPress(item)) setPath(null);
              }}
            >
              <span className="truncate">{item.label ?? t(isArmed(item.id) && item.confirmKey ? item.confirmKey : item.labelKey)}</span>
              {item.checked && <span>✓</span>}
              {item.children && <span className="text-muted-foreground">›</span>}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
