// The release notes as a dialog: new features as cards, fixes and smaller
// changes as rows, four of each kind before "+n more".
import * as DialogPrimitive from '@radix-ui/react-dialog';
import { motion, useReducedMotion } from 'framer-motion';
import {
  ArrowRight,
  Bell,
  Box,
  Bug,
  Camera,
  Check,
  Cloud,
  Eye,
  File,
  Gauge,
  Globe,
  Hand,
  History,
  Image,
  Keyboard,
  Layers,
  Lock,
  MessageSquare,
  Mouse,
  Move,
  Package,
  Palette,
  Printer,
  Rocket,
  Ruler,
  Scissors,
  Shield,
  Sparkles,
  Wand2,
  Wrench,
  Zap,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useState } from 'react';
import { MOTION } from '../kit/motion';
import { runnableAction, type ActionName, type ActionRoute } from './actionRoutes';
import { formatEntryDate, showsSince, type ItemKind, type WhatsNewDigest, type WhatsNewItem } from './whatsNew';

export const APP_NAME = 'Kelvora Hub';
const STEP_S = 0.06;

const ICONS: Record<string, LucideIcon> = {
  sparkles: Sparkles,
  camera: Camera,
  printer: Printer,
  wand: Wand2,
  layers: Layers,
  ruler: Ruler,
  zap: Zap,
  shield: Shield,
  bug: Bug,
  gauge: Gauge,
  box: Package,
  cube: Box,
  palette: Palette,
  move: Move,
  scissors: Scissors,
  bell: Bell,
  cloud: Cloud,
  globe: Globe,
  lock: Lock,
  keyboard: Keyboard,
  mouse: Mouse,
  history: History,
  message: MessageSquare,
  image: Image,
  file: File,
  wrench: Wrench,
  rocket: Rocket,
  eye: Eye,
  hand: Hand,
};

/** The item's glyph; a new item without a known one shows sparkles. */
export function itemIcon(item: WhatsNewItem): LucideIcon | null {
  return (item.icon && ICONS[item.icon]) || (item.kind === 'new' ? Sparkles : null);
}

const HEADINGS: Record<ItemKind, string> = { new: 'New', fixed: 'Fixed', other: 'Also' };

function Counter({ to, delay, duration }: { to: number; delay: number; duration: number }) {
  const reduced = useReducedMotion();
  const [value, setValue] = useState(reduced ? to : 0);
  useEffect(() => {
    if (reduced) return setValue(to);
    let frame = 0;
    const startAt = performance.now() + delay * 1000;
    const tick = (now: number) => {
      const share = Math.min(1, Math.max(0, (now - startAt) / (duration * 1000)));
      setValue(Math.round(share * to));
      if (share < 1) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [to, delay, duration, reduced]);
  return <span data-squashed="">{value} squashed</span>;
}

// A fixed item's mark: a bug that shrinks away, then the check mark pops in.
function FixedMark({ delay }: { delay: number }) {
  const reduced = useReducedMotion();
  if (reduced) return <Check size={14} className="text-success" />;
  return (
    <span className="relative flex h-[14px] w-[14px] items-center justify-center">
      <motion.span className="absolute text-white/50" initial={{ scale: 1, opacity: 1 }} animate={{ scale: 0.45, opacity: 0 }} transition={{ duration: 0.2, delay: delay + 0.3 }}>
        <Bug size={14} />
      </motion.span>
      <motion.span
        className="absolute text-success"
        initial={{ scale: 0, opacity: 0 }}
        animate={{ scale: 1, opacity: 1 }}
        transition={{ ...MOTION.messagePop, delay: delay + 0.38 }}
      >
        <Check size={14} />
      </motion.span>
    </span>
  );
}

type ItemProps = { item: WhatsNewItem; delay: number; onAction: (item: WhatsNewItem) => (() => void) | null };

function Item({ item, delay, onAction }: ItemProps) {
  const reduced = useReducedMotion();
  const Icon = itemIcon(item);
  const showMe = item.kind === 'new' ? onAction(item) : null;
  const enter = reduced ? {} : { initial: { opacity: 0, y: 8 }, animate: { opacity: 1, y: 0 }, transition: { ...MOTION.dialogExit, delay } };
  if (item.kind === 'new') {
    return (
      <motion.li {...enter} className="flex gap-3 rounded-[12px] border border-white/8 bg-white/4 p-3">
        <span className="flex h-[34px] w-[34px] shrink-0 items-center justify-center rounded-[10px] bg-interactive/20 text-accent-purple">{Icon && <Icon size={18} />}</span>
        <span>
          <span className="block text-[14px] font-semibold">{item.title}</span>
          {item.text && <span className="block text-[13px] text-white/65">{item.text}</span>}
          {showMe && (
            <button type="button" onClick={showMe} className="mt-1 inline-flex items-center gap-1 text-[12.5px] font-medium text-accent hover:underline">
              Show me
              <ArrowRight size={13} />
            </button>
          )}
        </span>
      </motion.li>
    );
  }
  return (
    <motion.li {...enter} className="flex items-start gap-2 text-[13px]">
      <span className="mt-0.5 flex h-[14px] w-[14px] shrink-0 items-center justify-center">
        {item.kind === 'fixed' ? <FixedMark delay={delay} /> : Icon ? <Icon size={14} className="text-white/60" /> : <span className="h-1.5 w-1.5 rounded-full bg-white/40" />}
      </span>
      <span className={item.kind === 'other' ? 'text-[12.5px]' : undefined}>
        <span className="font-medium text-white/90">{item.title}</span>
        {item.text && <span className="text-white/55"> — {item.text}</span>}
      </span>
    </motion.li>
  );
}

function Section({ kind, digest, offset, onAction }: { kind: ItemKind; digest: WhatsNewDigest; offset: number; onAction: ItemProps['onAction'] }) {
  const [expanded, setExpanded] = useState(false);
  const visible = digest.items[kind];
  const more = digest.more[kind];
  return (
    <section data-kind={kind} className="flex flex-col gap-2">
      <h3 className="flex items-center gap-2 text-[12px] font-semibold uppercase tracking-[0.08em] text-white/50">
        {HEADINGS[kind]}
        {kind === 'fixed' && (
          <span className="normal-case tracking-normal text-success/80">
            <Counter to={digest.counts.fixed} delay={offset * STEP_S + 0.3} duration={Math.max(1, visible.length * STEP_S)} />
          </span>
        )}
      </h3>
      <ul className="flex flex-col gap-2">
        {visible.map((item, index) => (
          <Item key={`${item.title}-${index}`} item={item} delay={(offset + index) * STEP_S} onAction={onAction} />
        ))}
        {expanded && more.map((item, index) => <Item key={`more-${item.title}-${index}`} item={item} delay={0} onAction={onAction} />)}
      </ul>
      {more.length > 0 && (
        <button type="button" className="self-start text-[12px] text-accent hover:underline" onClick={() => setExpanded(!expanded)}>
          {expanded ? 'Show less' : `+${more.length} more`}
        </button>
      )}
    </section>
  );
}

interface DialogProps {
  digest: WhatsNewDigest;
  onClose: () => void;
  /** The action routes on the current path; items name theirs in `action`. */
  actions?: Record<ActionName, ActionRoute>;
}

export function WhatsNewDialog({ digest, onClose, actions }: DialogProps) {
  // "Show me" runs the item's route and closes the notes like any dismissal.
  const onAction = (item: WhatsNewItem) => {
    const run = actions ? runnableAction(actions, item.action) : null;
    return run
      ? () => {
          run();
          onClose();
        }
      : null;
  };
  const kinds = (['new', 'fixed', 'other'] as const).filter((kind) => digest.counts[kind] > 0);
  let offset = 0;
  const offsets = kinds.map((kind) => {
    const here = offset;
    offset += digest.items[kind].length;
    return here;
  });
  return (
    <DialogPrimitive.Root open onOpenChange={(open) => !open && onClose()}>
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0" style={{ zIndex: 1000, background: 'rgba(0,0,0,0.6)' }} />
        <DialogPrimitive.Content
          aria-describedby={undefined}
          className={
            'hub-whats-new fixed left-1/2 top-1/2 z-[1001] flex max-h-[80vh] w-[min(460px,calc(100vw-24px))] -translate-x-1/2 ' +
            '-translate-y-1/2 flex-col rounded-[16px] border border-white/8 bg-notice-surface text-notice-text ' +
            'shadow-[0_20px_60px_rgba(0,0,0,0.5)] outline-none'
          }
        >
          <header className="flex flex-col gap-2 border-b border-white/6 p-5">
            <div className="flex flex-wrap items-center gap-2 text-[12px] text-white/60">
              <span className="rounded-full bg-interactive/25 px-2 py-0.5 font-semibold text-accent-purple-bright">{digest.toVersion}</span>
              <time dateTime={digest.date}>{formatEntryDate(digest.date)}</time>
              {showsSince(digest) && <span>since {digest.fromVersion}</span>}
            </div>
            <div className="text-[12px] text-white/45">{APP_NAME}</div>
            <DialogPrimitive.Title className="text-[18px] font-semibold">{digest.headline ?? `What's new in ${APP_NAME}`}</DialogPrimitive.Title>
          </header>
          <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto p-5">
            {kinds.map((kind, index) => (
              <Section key={kind} kind={kind} digest={digest} offset={offsets[index]} onAction={onAction} />
            ))}
          </div>
          <footer className="p-5 pt-0">
            <button
              type="button"
              onClick={onClose}
              className="flex h-10 w-full items-center justify-center rounded-[10px] bg-interactive/30 text-[14px] font-semibold text-white transition-colors hover:bg-interactive/45"
            >
              Got it
            </button>
          </footer>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
