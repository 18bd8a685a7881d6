// Spoolman spools as the panel shows them.
import { isObj, type Obj } from '../../services/printers/moonraker/fields';
import { SPOOLS } from '../../styles/palette';

export interface Spool {
  id: number;
  name: string;
  material: string;
  vendor: string;
  colour: string;
  diameter: number | null;
  initial: number;
  remaining: number;
  fill: number;
}

const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

export function spoolOf(raw: Obj): Spool | null {
  const id = num(raw.id);
  if (id === null) return null;
  const filament = isObj(raw.filament) ? raw.filament : {};
  const vendor = isObj(filament.vendor) && typeof filament.vendor.name === 'string' ? filament.vendor.name : '';
  const material = typeof filament.material === 'string' ? filament.material : '';
  const initial = num(raw.initial_weight) ?? num(filament.weight) ?? 0;
  const remaining = num(raw.remaining_weight) ?? Math.max(0, initial - (num(raw.used_weight) ?? 0));
  const name = typeof filament.name === 'string' && filament.name ? filament.name : `${vendor} ${material}`.trim();
  return {
    id,
    name,
    material,
    vendor,
    colour: typeof filament.color_hex === 'string' && filament.color_hex ? `#${filament.color_hex}` : SPOOLS.noColour,
    diameter: num(filament.diameter),
    initial,
    remaining,
    fill: initial > 0 ? Math.min(100, Math.max(0, (remaining / initial) * 100)) : 0,
  };
}

/** The proxy's list: `result` when a list, else the body when a list; archived spools left out. */
export function spoolsOf(body: unknown): Spool[] {
  const list = isObj(body) && Array.isArray(body.result) ? body.result : Array.isArray(body) ? body : [];
  return list
    .filter(isObj)
    .filter((item) => item.archived !== true)
    .flatMap((item) => spoolOf(item) ?? []);
}
