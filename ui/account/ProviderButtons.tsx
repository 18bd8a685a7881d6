import { useTranslation } from 'react-i18next';
import { Spinner } from '../kit/Spinner';
import { cn } from '../kit/cn';
import type { SocialLogin } from './useSocialLogin';

function ProviderIcon({ slug, name }: { slug: string; name: string }) {
  if (slug === 'apple')
    return (
      <svg width="18" height="18" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
        <path
          d={
            'M16.4 12.6c0-2.6 2.1-3.8 2.2-3.9-1.2-1.8-3.1-2-3.7-2-1.6-.2-3.1.9-3.9.9-.8 0-2-.9-3.4-.9-1.7 0-3.3 1-4.2 2.6-1.8 3.1-.5 ' +
            '7.7 1.3 10.2.8 1.2 1.8 2.6 3.1 2.5 1.3-.1 1.7-.8 3.2-.8s1.9.8 3.2.8c1.3 0 2.2-1.2 3-2.5 1-1.4 1.4-2.8 1.4-2.9-.1 ' +
            '0-2.6-1-2.6-4zM13.9 4.9c.7-.8 1.2-2 1-3.1-1 0-2.2.7-2.9 1.5-.6.7-1.2 1.9-1 3 1.1.1 2.2-.6 2.9-1.4z'
          }
        />
      </svg>
    );
  if (slug === 'google')
    return (
      <svg width="18" height="18" viewBox="0 0 24 24" aria-hidden="true">
        <path className="fill-google-blue" d="M22.6 12.3c0-.8-.1-1.5-.2-2.3H12v4.3h5.9a5 5 0 0 1-2.2 3.3v2.7h3.6c2.1-1.9 3.3-4.8 3.3-8z" />
        <path className="fill-google-green" d="M12 23c3 0 5.5-1 7.3-2.7l-3.6-2.7c-1 .7-2.2 1.1-3.7 1.1-2.9 0-5.3-1.9-6.2-4.5H2.1v2.8A11 11 0 0 0 12 23z" />
        <path className="fill-google-yellow" d="M5.8 14.2a6.6 6.6 0 0 1 0-4.2V7.2H2.1a11 11 0 0 0 0 9.8l3.7-2.8z" />
        <path className="fill-google-red" d="M12 5.4c1.6 0 3 .6 4.2 1.6l3.1-3.1A11 11 0 0 0 2.1 7.2L5.8 10c.9-2.6 3.3-4.6 6.2-4.6z" />
      </svg>
    );
  return (
    <span aria-hidden="true" className="flex h-[18px] w-[18px] items-center justify-center rounded-full bg-primary/40 text-[11px] font-bold text-white">
      {name.charAt(0).toUpperCase()}
    </span>
  );
}

/** One button per social provider; while one sign-in is pending all are disabled. */
export function ProviderButtons({ social }: { social: Pick<SocialLogin, 'sources' | 'pendingSlug' | 'start'> }) {
  const { t } = useTranslation();
  const { sources, pendingSlug, start } = social;
  return (
    <div className="flex flex-col gap-2.5">
      {sources.map((source) => {
        const pending = pendingSlug === source.slug;
        return (
          <button
            key={source.slug}
            type="button"
            data-provider={source.slug}
            disabled={pendingSlug !== null}
            onClick={() => void start(source.slug)}
            className={cn(
              'flex h-11 items-center justify-center gap-2.5 rounded-[14px] border border-white/12 bg-white/[0.04] text-[14px] ' +
                'font-semibold text-white transition-colors hover:bg-white/[0.08] disabled:cursor-not-allowed',
              pendingSlug !== null && !pending && 'opacity-40',
            )}
          >
            {pending ? <Spinner size="sm" label="" /> : <ProviderIcon slug={source.slug} name={source.name} />}
            {t('login.continueWith', { provider: source.name })}
          </button>
        );
      })}
    </div>
  );
}

export function Divider({ label }: { label: string }) {
  return (
    <div className="flex items-center gap-3 text-[12px] uppercase tracking-[0.12em] text-white/40">
      <span className="h-px flex-1 bg-white/10" />
      {label}
      <span className="h-px flex-1 bg-white/10" />
    </div>
  );
}
