// Which Klipper banner the printer page shows for a Klippy state.
import type { KlippyStateName } from '../../services/printers/status';

export interface KlipperBannerLook {
  titleKey: string;
  /** Shown when Klipper gives no message. */
  hintKey: string;
  /** Red with restart actions, else yellow. */
  restart: boolean;
}

export function klipperBannerOf(state: KlippyStateName): KlipperBannerLook | null {
  switch (state) {
    case 'ready':
      return null;
    case 'error':
      return { titleKey: 'pp.klipperError', hintKey: 'pp.klipperStartingHint', restart: true };
    case 'shutdown':
      return { titleKey: 'pp.klipperStopped', hintKey: 'pp.klipperStartingHint', restart: true };
    case 'disconnected':
      return { titleKey: 'pp.klipperDisconnected', hintKey: 'pp.klipperDisconnectedHint', restart: false };
    default:
      return { titleKey: 'pp.klipperStarting', hintKey: 'pp.klipperStartingHint', restart: false };
  }
}
