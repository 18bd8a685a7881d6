// The draggable strip across the top of the window with the centred app name.
import { TITLE_BAR_HEIGHT, Z_TITLE_BAR } from '../kit/chrome';
import { IS_MAC } from '../kit/platform';

const PRINTER_PAGE = /^\/printer\/[^/]+/;

export const titleShownAt = (path: string) => !PRINTER_PAGE.test(path);

export function TitleStrip({ path }: { path: string }) {
  return (
    <div
      data-drag-region=""
      className="absolute inset-x-0 top-0 flex select-none items-center justify-center bg-transparent"
      style={{ height: TITLE_BAR_HEIGHT, zIndex: Z_TITLE_BAR, paddingLeft: IS_MAC ? 78 : 16, paddingRight: IS_MAC ? 78 : 100 }}
    >
      {titleShownAt(path) && <span className="text-[11px] font-semibold tracking-[0.02em] text-white/60">Kelvora Hub</span>}
    </div>
  );
}
