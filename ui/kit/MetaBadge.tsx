import type { ReactNode } from 'react';
import { Badge } from './Badge';
import { cn } from './cn';

export function MetaBadge({ children, className }: { children?: ReactNode; className?: string }) {
  return (
    <Badge variant="outline" className={cn('border-white/12 font-normal text-muted-foreground', className)}>
      {children}
    </Badge>
  );
}
