// A printer model's profile from the hub: which part moves in Z and its filament systems.
import { hubGet } from '../../services/hub/apiClient';
import { logger } from '../../framework/logger';
import { asObject, asText } from '../../kit';

export interface PrinterProfile {
  model: string;
  zMovingPart: string | null;
  filamentSystems: unknown[] | null;
}

export async function fetchPrinterProfile(token: string | null, model: string | null | undefined): Promise<PrinterProfile | null> {
  if (!model) return null;
  try {
    const body = asObject(await hubGet<unknown>(`/api/printer-profile?model=${encodeURIComponent(model)}`, token));
    return {
      model: asText(body?.model) ?? model,
      zMovingPart: asText(body?.z_moving_part),
      filamentSystems: Array.isArray(body?.filament_systems) ? body.filament_systems : null,
    };
  } catch (error) {
    logger.warn(`[printer-profile] no profile for "${model}"`, error);
    return null;
  }
}
