// The hub's printer profile of a model (the part that moves in Z, filament systems).
import { hubGet } from '../../shell/apiClient';
import { isObj } from '../moonraker/fields';

export interface PrinterProfile {
  model: string;
  zMovingPart: string | null;
  filamentSystems: unknown[] | null;
}

export async function fetchPrinterProfile(token: string | null, model: string | null): Promise<PrinterProfile | null> {
  if (!model) return null;
  try {
    const answer = await hubGet<unknown>(`/api/printer-profile?model=${encodeURIComponent(model)}`, token);
    const body = isObj(answer) ? answer : {};
    return {
      model: typeof body.model === 'string' ? body.model : model,
      zMovingPart: typeof body.z_moving_part === 'string' ? body.z_moving_part : null,
      filamentSystems: Array.isArray(body.filament_systems) ? body.filament_systems : null,
    };
  } catch (error) {
    console.warn(`[printer-profile] no profile for "${model}"`, error);
    return null;
  }
}
