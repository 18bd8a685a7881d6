// Connecting the VPN from the dashboard banner: a failed quick connect is
// checked again after 1, 2 and 4 s before it counts as failed.
export const RECHECK_DELAYS_MS = [1000, 2000, 4000];

/** Whether a VPN status answer says connected ("Connected", {Connected}, {status: "connected"}). */
export function isConnectedAnswer(answer: unknown): boolean {
  if (typeof answer === 'string') return answer.toLowerCase() === 'connected';
  if (typeof answer !== 'object' || answer === null) return false;
  return 'Connected' in answer || (answer as { status?: unknown }).status === 'connected';
}

export async function connectWithRechecks(
  quickConnect: () => Promise<unknown>,
  status: () => Promise<unknown>,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
): Promise<{ ok: true } | { ok: false; error: string }> {
  try {
    await quickConnect();
    return { ok: true };
  } catch (error) {
    const connected = async () => isConnectedAnswer(await status().catch(() => null));
    if (await connected()) return { ok: true };
    for (const delay of RECHECK_DELAYS_MS) {
      await sleep(delay);
      if (await connected()) return { ok: true };
    }
    return { ok: false, error: error instanceof Error ? error.message : String(error) };
  }
}

/** The banner shows while connecting, disconnecting or failed, and otherwise when a hub printer is listed, unless connected. */
export function vpnBannerShown(status: string, hasHubPrinter: boolean): boolean {
  if (status === 'connecting' || status === 'disconnecting' || status === 'error') return true;
  if (status === 'connected') return false;
  return hasHubPrinter;
}
