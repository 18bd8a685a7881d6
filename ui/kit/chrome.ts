// Window chrome height and the application's own stacking layers.
export const TITLE_BAR_HEIGHT = 25;
// The window buttons hang below the title strip: pages scroll only beneath both.
export const PAGE_TOP = 36;
export const Z_TITLE_BAR = 100;
export const Z_PRINTER_TABS = 110;
export const Z_SIDEBAR = 120;
export const Z_WORKSHOP_OVERLAY = 125;
// Window-wide notices: above every page, below dialogs.
export const Z_NOTICE = 128;
