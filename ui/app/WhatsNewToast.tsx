// The release notes of a fixes-only version as a small card at the top right.
import { motion, useReducedMotion } from 'framer-motion';
import { CircleCheck, X } from 'lucide-react';
import { summaryLine, type WhatsNewDigest } from './whatsNew';

export function WhatsNewToast({ digest, onOpen, onDismiss }: { digest: WhatsNewDigest; onOpen: () => void; onDismiss: () => void }) {
  const reduced = useReducedMotion();
  return (
    <motion.div
      role="status"
      data-whats-new-toast=""
      initial={reduced ? false : { opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      exit={reduced ? undefined : { opacity: 0, y: 4 }}
      className="fixed z-50 flex items-center gap-3 rounded-[12px] border border-white/10 bg-notice-surface/95 px-4 py-3 text-[13px] text-notice-text shadow-[0_12px_40px_rgba(0,0,0,0.45)]"
      style={{ top: 'calc(3rem + env(safe-area-inset-top))', right: 'calc(1rem + env(safe-area-inset-right))' }}
    >
      <CircleCheck size={16} className="text-success" />
      <span>{summaryLine(digest)}</span>
      <button type="button" onClick={onOpen} className="text-accent hover:underline">
        See what's new
      </button>
      <button type="button" aria-label="Dismiss" onClick={onDismiss} className="rounded p-1 text-white/50 hover:text-white">
        <X size={14} />
      </button>
    </motion.div>
  );
}
