// Which Klipper banner the printer page shows for a Klippy state.
import type { KlippyStateName } from '../moonraker/klipperObjects';

export interface KlipperBanner {
  titleKey: string;
  hintKey: string | null;
  /** Show Klippy's own message under the title. */
  withMessage: boolean;
  /** Offer the firmware restart. */
  restart: boolean;
}

export function klipperBannerOf(state: KlippyStateName): KlipperBanner | null {
  switch (state) {
    case 'shutdown':
      return { titleKey: 'pp.klipperStopped', hintKey: null, withMessage: true, restart: true };
    case 'error':
      return { titleKey: 'pp.klipperError', hintKey: null, withMessage: true, restart: true };
    case 'startup':
      return { titleKey: 'pp.klipperStarting', hintKey: 'pp.klipperStartingHint', withMessage: false, restart: false };
    case 'disconnected':
      return { titleKey: 'pp.klipperDisconnected', hintKey: 'pp.klipperDisconnectedHint', withMessage: false, restart: false };
    default:
      return null;
  }
}

