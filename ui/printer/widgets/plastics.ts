// The company's material presets from the hub.
import { hubGet } from '../../services/hub/apiClient';
import { isObj } from '../../services/printers/moonraker/fields';

export interface Plastic {
  name: string;
  material: string;
  nozzle: number;
  bed: number;
  chamber?: number;
}

export function plasticsOf(answer: unknown): Plastic[] {
  const list = isObj(answer) && Array.isArray(answer.plastics) ? answer.plastics : [];
  return list.filter(isObj).flatMap((item) => {
    const { name, material, nozzle, bed, chamber } = item;
    if (typeof name !== 'string' || typeof nozzle !== 'number' || typeof bed !== 'number') return [];
    return [{ name, material: typeof material === 'string' ? material : '', nozzle, bed, ...(typeof chamber === 'number' ? { chamber } : {}) }];
  });
}

export const fetchPlastics = async (token: string | null) => plasticsOf(await hubGet<unknown>('/api/plastics', token));
