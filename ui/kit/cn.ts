// Class lists: joins the truthy parts; of two conflicting utilities the later wins.
import { twMerge } from 'tailwind-merge';

export type ClassValue = string | number | false | null | undefined | ClassValue[] | Record<string, boolean | undefined>;

function flatten(value: ClassValue, out: string[]): void {
  if (!value) return;
  if (typeof value === 'string' || typeof value === 'number') out.push(String(value));
  else if (Array.isArray(value)) value.forEach((item) => flatten(item, out));
  else for (const [name, on] of Object.entries(value)) if (on) out.push(name);
}

export function cn(...values: ClassValue[]): string {
  const out: string[] = [];
  flatten(values, out);
  return twMerge(out.join(' '));
}

type VariantMap = Record<string, Record<string, string>>;
type VariantProps<V extends VariantMap> = { [K in keyof V]?: keyof V[K] | null };

/** Builds a class list from a base, per-variant classes, defaults and compound rules. */
export function variants<V extends VariantMap>(config: {
  base: string;
  variants: V;
  defaults: { [K in keyof V]?: keyof V[K] };
  compound?: (VariantProps<V> & { className: string })[];
}) {
  return (props: VariantProps<V> & { className?: string } = {}): string => {
    const chosen = { ...config.defaults } as Record<string, unknown>;
    for (const key of Object.keys(config.variants)) {
      const value = (props as Record<string, unknown>)[key];
      if (value !== undefined && value !== null) chosen[key] = value;
    }
    const parts = [config.base];
    for (const [key, options] of Object.entries(config.variants)) {
      const value = chosen[key];
      if (value !== undefined) parts.push(options[String(value)] ?? '');
    }
    for (const { className, ...rule } of config.compound ?? []) {
      if (Object.entries(rule).every(([key, value]) => chosen[key] === value)) parts.push(className);
    }
    return cn(parts, props.className);
  };
}
