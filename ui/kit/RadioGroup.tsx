import * as RadioPrimitive from '@radix-ui/react-radio-group';
import { forwardRef, type ComponentPropsWithoutRef } from 'react';
import { cn } from './cn';

export const RadioGroup = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof RadioPrimitive.Root>>(function RadioGroup({ className, ...props }, ref) {
  return <RadioPrimitive.Root ref={ref} className={cn('grid gap-2', className)} {...props} />;
});

export const RadioGroupItem = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<typeof RadioPrimitive.Item>>(function RadioGroupItem({ className, ...props }, ref) {
  return (
    <RadioPrimitive.Item
      ref={ref}
      className={cn(
        'flex h-6 w-6 items-center justify-center rounded-full border-2 border-gray-500/30 transition-colors duration-300 ' +
          'ease-kelvora data-[state=checked]:border-primary data-[state=checked]:bg-primary disabled:opacity-50',
        className,
      )}
      {...props}
    >
      <RadioPrimitive.Indicator className="h-3 w-3 rounded-full bg-white" />
    </RadioPrimitive.Item>
  );
});
