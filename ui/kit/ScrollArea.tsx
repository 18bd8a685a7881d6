import { forwardRef, type HTMLAttributes } from 'react';
import { cn } from './cn';

export const ScrollArea = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function ScrollArea({ className, ...props }, ref) {
  return <div ref={ref} className={cn('relative overflow-auto', className)} {...props} />;
});
