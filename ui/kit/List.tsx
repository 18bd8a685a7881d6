import { motion } from 'framer-motion';
import { File } from 'lucide-react';
import { Children, Fragment, useState, type HTMLAttributes, type ReactNode } from 'react';
import { cn } from './cn';

const GAP = { none: 'gap-0', xs: 'gap-1', sm: 'gap-2', md: 'gap-3' } as const;
const LIST_VARIANT = {
  default: '',
  bordered: 'rounded-[12px] border border-white/10 p-1',
  glass: 'glass rounded-[12px] p-1',
} as const;

export interface ListProps extends HTMLAttributes<HTMLDivElement> {
  variant?: keyof typeof LIST_VARIANT;
  gap?: keyof typeof GAP;
  separator?: boolean;
}

export function List({ variant = 'default', gap = 'xs', separator = false, className, children, ...props }: ListProps) {
  const items = Children.toArray(children);
  return (
    <div role="list" className={cn('flex flex-col', separator ? 'gap-0' : GAP[gap], LIST_VARIANT[variant], className)} {...props}>
      {separator
        ? items.map((child, i) => (
            <Fragment key={i}>
              {i > 0 && <div aria-hidden="true" className="mx-4 h-px bg-white/6" />}
              {child}
            </Fragment>
          ))
        : children}
    </div>
  );
}

const ITEM_SIZE = { sm: 'px-3 py-2', md: 'px-4 py-3', lg: 'px-4 py-3.5', xl: 'px-5 py-4' } as const;

export interface ListItemProps extends Omit<HTMLAttributes<HTMLDivElement>, 'title'> {
  size?: keyof typeof ITEM_SIZE;
  interactive?: boolean;
  rounded?: boolean;
  leading?: ReactNode;
  title?: ReactNode;
  description?: ReactNode;
  trailing?: ReactNode;
  active?: boolean;
  disabled?: boolean;
}

export function ListItem({
  size = 'md',
  interactive = true,
  rounded = true,
  leading,
  title,
  description,
  trailing,
  active = false,
  disabled = false,
  className,
  children,
  ...props
}: ListItemProps) {
  const large = size === 'lg' || size === 'xl';
  const body = children ?? (
    <div className="flex min-w-0 items-center gap-3">
      {leading && <span className="shrink-0">{leading}</span>}
      <div className="min-w-0 flex-1">
        {title && <div className={cn('truncate', large ? 'text-[15px]' : 'text-[14px]')}>{title}</div>}
        {description && <div className={cn('truncate font-mono text-muted-foreground', large ? 'text-[13px]' : 'text-[12px]')}>{description}</div>}
      </div>
      {trailing && <span className="shrink-0">{trailing}</span>}
    </div>
  );
  const classes = cn(ITEM_SIZE[size], rounded && 'rounded-[10px]', active && 'bg-primary/12', disabled && 'pointer-events-none opacity-60', className);
  if (interactive && !disabled) {
    return (
      <motion.div
        role="listitem"
        aria-current={active || undefined}
        className={cn('cursor-pointer', classes)}
        whileHover={{ backgroundColor: active ? 'rgba(91,93,255,0.16)' : 'rgba(255,255,255,0.04)' }}
        whileTap={{ scale: 0.995 }}
        transition={{ duration: 0.12 }}
        {...(props as object)}
      >
        {body}
      </motion.div>
    );
  }
  return (
    <div role="listitem" aria-disabled={disabled || undefined} className={classes} {...props}>
      {body}
    </div>
  );
}

const THUMB = {
  sm: { px: 36, radius: 8 },
  md: { px: 44, radius: 10 },
  lg: { px: 56, radius: 12 },
  xl: { px: 72, radius: 16 },
} as const;

export interface ListItemThumbnailProps {
  size?: keyof typeof THUMB;
  src?: string | null;
  fallback?: ReactNode;
  alt?: string;
  className?: string;
}

export function ListItemThumbnail({ size = 'md', src, fallback, alt = '', className }: ListItemThumbnailProps) {
  const [failed, setFailed] = useState(false);
  const { px, radius } = THUMB[size];
  const box = { width: px, height: px, borderRadius: radius };
  if (!src || failed) {
    return (
      <span className={cn('flex shrink-0 items-center justify-center bg-primary/8 text-accent', className)} style={box}>
        {fallback ?? <File size={px / 2.5} />}
      </span>
    );
  }
  return <img src={src} alt={alt} onError={() => setFailed(true)} className={cn('shrink-0 object-cover', className)} style={box} />;
}

export interface ListEmptyProps {
  icon?: ReactNode;
  title?: ReactNode;
  description?: ReactNode;
  className?: string;
}

export function ListEmpty({ icon, title, description, className }: ListEmptyProps) {
  return (
    <div className={cn('flex flex-col items-center justify-center gap-2 py-10 text-center', className)}>
      {icon && <span className="text-muted-foreground">{icon}</span>}
      {title && <p className="text-[15px]">{title}</p>}
      {description && <p className="font-mono text-[13px] text-muted-foreground">{description}</p>}
    </div>
  );
}
