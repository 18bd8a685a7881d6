import { AnimatePresence, motion } from 'framer-motion';
import { useTranslation } from 'react-i18next';
import { InfoIcon, WarningIcon } from '../kit/Icons';
import { Spinner } from '../kit/Spinner';
import { cn } from '../kit/cn';
import type { LoginNotice } from './loginNotice';

const TONE = {
  error: 'border-invalid/35 bg-invalid/10 text-accent-rose-bright',
  info: 'border-accent/30 bg-accent/8 text-accent-blue-bright',
  pending: 'border-primary/40 bg-primary/10 text-accent-purple-bright',
} as const;

export function NoticeBox({ notice, onDismiss }: { notice: LoginNotice | null; onDismiss?: () => void }) {
  const { t } = useTranslation();
  const message = notice && (notice.message.kind === 'key' ? t(notice.message.key, notice.message.params) : notice.message.text);
  return (
    <AnimatePresence initial={false} mode="popLayout">
      {notice && (
        <motion.div
          key={`${notice.severity}:${message}`}
          role={notice.severity === 'error' ? 'alert' : 'status'}
          data-notice={notice.severity}
          initial={{ opacity: 0, y: -6 }}
          animate={{ opacity: 1, y: 0 }}
          exit={{ opacity: 0, y: -6 }}
          transition={{ duration: 0.2 }}
          className={cn('flex items-start gap-3 rounded-[14px] border px-4 py-3 text-[13px] leading-snug', TONE[notice.severity])}
        >
          <span className="mt-0.5 shrink-0">
            {notice.severity === 'pending' ? <Spinner size="sm" label="" /> : notice.severity === 'error' ? <WarningIcon size={16} /> : <InfoIcon size={16} />}
          </span>
          <div className="flex min-w-0 flex-col gap-1">
            <span>{message}</span>
            {notice.detail && <span className="text-[12px] opacity-80">{notice.detail}</span>}
            {notice.dismissible && onDismiss && (
              <button type="button" onClick={onDismiss} className="self-start text-[12px] font-semibold text-accent hover:underline">
                {t('login.notice.stopWaiting')}
              </button>
            )}
          </div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
