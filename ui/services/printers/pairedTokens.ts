// The paired tokens of local printers (the bearer tokens their companion proxy
// on port 7200 accepts), kept by the sign-in plugin and copied here in memory.
import { backendApi } from '../hub/backendApi';
import { logger } from '../../framework/logger';

const tokens = new Map<string, string>();

export const cachedPairedToken = (printerId: string): string | null => tokens.get(printerId) ?? null;

export async function loadPairedTokens(printerIds: readonly string[]): Promise<void> {
  await Promise.all(
    printerIds.map(async (id) => {
      try {
        const token = await backendApi.getPairedToken(id);
        if (typeof token === 'string' && token) tokens.set(id, token);
      } catch (error) {
        logger.warn(`[paired-tokens] токен ${id} не прочитан: ${String(error)}`);
      }
    }),
  );
}

/** Stores the token through the plugin, then in memory; rejects when the plugin fails. */
export async function storePairedToken(printerId: string, token: string): Promise<void> {
  await backendApi.savePairedToken(printerId, token);
  tokens.set(printerId, token);
}

export async function forgetPairedToken(printerId: string): Promise<void> {
  tokens.delete(printerId);
  await backendApi.deletePairedToken(printerId);
}
