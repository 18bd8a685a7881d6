import { AnimatePresence, motion } from 'framer-motion';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type HTMLAttributes, type ReactNode } from 'react';
import { logger } from '../framework/logger';
import { cn } from './cn';

export const SIDEBAR_PINNED_KEY = 'sidebar_pinned';
const MOBILE_BELOW = 768;
const EXPANDED = 220;
const COLLAPSED = 56;

export interface SidebarState {
  pinned: boolean;
  setPinned: (pinned: boolean) => void;
  collapsed: boolean;
  setCollapsed: (collapsed: boolean) => void;
  isMobile: boolean;
  mobileOpen: boolean;
  setMobileOpen: (open: boolean) => void;
}

const SidebarContext = createContext<SidebarState | null>(null);

function readPinned(): boolean {
  try {
    return localStorage.getItem(SIDEBAR_PINNED_KEY) !== 'false';
  } catch (error) {
    logger.warn('[sidebar] pinned flag not readable:', error);
    return true;
  }
}

export function SidebarProvider({ defaultCollapsed = false, children }: { defaultCollapsed?: boolean; children?: ReactNode }) {
  const [pinned, setPinnedState] = useState(readPinned);
  const [collapsed, setCollapsed] = useState(() => (pinned ? defaultCollapsed : true));
  const [isMobile, setIsMobile] = useState(() => window.innerWidth < MOBILE_BELOW);
  const [mobileOpen, setMobileOpen] = useState(false);
  const collapseTimer = useRef<number | undefined>(undefined);

  const setPinned = useCallback((value: boolean) => {
    setPinnedState(value);
    try {
      localStorage.setItem(SIDEBAR_PINNED_KEY, value ? 'true' : 'false');
    } catch (error) {
      logger.warn('[sidebar] pinned flag not stored:', error);
    }
    window.clearTimeout(collapseTimer.current);
    if (value) setCollapsed(false);
    else collapseTimer.current = window.setTimeout(() => setCollapsed(true), 300);
  }, []);

  useEffect(() => {
    const onResize = () => {
      const mobile = window.innerWidth < MOBILE_BELOW;
      setIsMobile(mobile);
      if (!mobile) setMobileOpen(false);
    };
    onResize();
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      window.clearTimeout(collapseTimer.current);
    };
  }, []);

  const value = useMemo(() => ({ pinned, setPinned, collapsed, setCollapsed, isMobile, mobileOpen, setMobileOpen }), [pinned, setPinned, collapsed, isMobile, mobileOpen]);
  return <SidebarContext.Provider value={value}>{children}</SidebarContext.Provider>;
}

/** The sidebar state where a layout provides one, else null. */
export const useOptionalSidebar = (): SidebarState | null => useContext(SidebarContext);

export function useSidebar(): SidebarState {
  const value = useContext(SidebarContext);
  if (!value) throw new Error('useSidebar must be used within a SidebarProvider');
  return value;
}

const PANEL =
  'flex h-full flex-col overflow-hidden border-r ' +
  'border-[color-mix(in_srgb,var(--module-accent-primary,var(--color-primary))_20%,transparent)] ' +
  'shadow-[0_0_24px_color-mix(in_srgb,var(--module-accent-primary,var(--color-primary))_12%,transparent)] ' +
  '[contain:layout_paint_style] ' +
  '[background:var(--background-image-sidebar)]';
const WIDTH_TRANSITION = 'width 0.25s cubic-bezier(0.4, 0, 0.2, 1)';

export function Sidebar({ className, children, ...props }: HTMLAttributes<HTMLDivElement>) {
  const { pinned, collapsed, setCollapsed, isMobile, mobileOpen, setMobileOpen } = useSidebar();
  const leaveTimer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(leaveTimer.current), []);

  if (isMobile) {
    return (
      <AnimatePresence>
        {mobileOpen && (
          <>
            <motion.div
              key="scrim"
              className="fixed inset-0 z-40 bg-black/60 backdrop-blur-sm"
              initial={{ opacity: 0 }}
              animate={{ opacity: 1 }}
              exit={{ opacity: 0 }}
              onClick={() => setMobileOpen(false)}
            />
            <motion.aside
              key="drawer"
              className={cn(PANEL, 'fixed inset-y-0 left-0 z-50', className)}
              style={{ width: EXPANDED }}
              initial={{ x: -EXPANDED }}
              animate={{ x: 0 }}
              exit={{ x: -EXPANDED }}
              transition={{ type: 'spring', stiffness: 400, damping: 35 }}
            >
              {children}
            </motion.aside>
          </>
        )}
      </AnimatePresence>
    );
  }

  const hover = pinned
    ? {}
    : {
        onMouseEnter: () => {
          window.clearTimeout(leaveTimer.current);
          setCollapsed(false);
        },
        onMouseLeave: () => {
          leaveTimer.current = window.setTimeout(() => setCollapsed(true), 400);
        },
      };
  return (
    <div data-sidebar-slot="" className="relative z-40 h-full shrink-0" style={{ width: pinned ? EXPANDED : COLLAPSED, transition: WIDTH_TRANSITION }}>
      <aside
        data-sidebar-panel=""
        className={cn(PANEL, 'absolute inset-y-0 left-0', className)}
        style={{ width: collapsed ? COLLAPSED : EXPANDED, transition: WIDTH_TRANSITION, willChange: 'width' }}
        {...hover}
        {...props}
      >
        {children}
      </aside>
    </div>
  );
}

export function SidebarHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('flex items-center gap-3 border-b border-white/6 p-3', className)} {...props} />;
}

export function SidebarContent({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('sidebar-content-scroll flex-1 overflow-y-auto overflow-x-hidden', className)} {...props} />;
}

export function SidebarFooter({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('border-t border-white/6 p-3', className)} {...props} />;
}

export function SidebarGroup({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn('px-1.5 py-2', className)} {...props} />;
}
