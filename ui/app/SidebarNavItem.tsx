// One 40-px sidebar row: icon box, label, optional badge, the shared active highlight.
import { motion } from 'framer-motion';
import { memo, useState, type ReactNode } from 'react';
import { tint } from '../kit/printerAccent';
import { useSidebar } from '../kit/Sidebar';

export const DEFAULT_ACCENT = 'var(--color-nav-accent)';

export interface SidebarNavItemProps {
  label: string;
  icon: ReactNode;
  active: boolean;
  onSelect: () => void;
  accent?: string;
  device?: boolean;
  badge?: ReactNode;
  rowKey?: string;
}

function iconBoxStyle(device: boolean, accent: string, active: boolean, hovered: boolean) {
  if (!device) return { borderRadius: 8 };
  const [background, border] = active
    ? [tint(accent, 18), tint(accent, 38)]
    : hovered
      ? [tint(accent, 10), tint(accent, 22)]
      : ['rgba(255,255,255,0.035)', 'rgba(255,255,255,0.06)'];
  return { borderRadius: 9, background, border: `1px solid ${border}` };
}

export const SidebarNavItem = memo(function SidebarNavItem({ label, icon, active, onSelect, accent = DEFAULT_ACCENT, device = false, badge, rowKey }: SidebarNavItemProps) {
  const { collapsed, isMobile, setMobileOpen } = useSidebar();
  const [hovered, setHovered] = useState(false);
  const folded = collapsed && !isMobile;
  const labelColour = active ? 'rgba(255,255,255,0.96)' : hovered ? 'rgba(255,255,255,0.9)' : 'rgba(255,255,255,0.74)';
  return (
    <button
      type="button"
      data-sidebar-row={rowKey ?? label}
      data-active={active ? 'true' : 'false'}
      aria-current={active ? 'page' : undefined}
      title={folded ? label : undefined}
      onClick={() => {
        if (isMobile) setMobileOpen(false);
        onSelect();
      }}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      className="relative flex h-10 w-full items-center rounded-[11px] text-left transition-colors duration-150"
      style={{ background: hovered && !active ? 'rgba(255,255,255,0.045)' : undefined }}
    >
      {active && (
        <motion.span
          layoutId="sidebarActiveRow"
          className="absolute inset-0 rounded-[11px]"
          style={{ background: `linear-gradient(90deg, ${tint(accent, 17)}, ${tint(accent, 5)})`, border: `1px solid ${tint(accent, 26)}` }}
          transition={{ type: 'spring', stiffness: 500, damping: 38 }}
        >
          <span className="absolute left-0 top-1/2 h-[18px] w-[3px] -translate-y-1/2 rounded-full" style={{ background: accent, boxShadow: `0 0 8px ${tint(accent, 60)}` }} />
        </motion.span>
      )}
      <span
        className="absolute left-[6px] top-1/2 flex h-7 w-7 -translate-y-1/2 items-center justify-center transition-colors duration-150"
        style={iconBoxStyle(device, accent, active, hovered)}
      >
        {icon}
        {badge && folded && <span className="absolute -right-[3px] -top-[3px]">{badge}</span>}
      </span>
      <span
        className="absolute left-[44px] truncate text-[15px] font-semibold tracking-[0.01em] transition-all duration-150"
        style={{
          right: badge ? 27 : 12,
          color: labelColour,
          opacity: folded ? 0 : 1,
          transform: folded ? 'translateX(-6px)' : 'none',
        }}
      >
        {label}
      </span>
      {badge && !folded && <span className="absolute right-3 top-1/2 -translate-y-1/2">{badge}</span>}
    </button>
  );
});

export function GroupLabel({ text }: { text: string }) {
  const { collapsed, isMobile } = useSidebar();
  const folded = collapsed && !isMobile;
  return (
    <div
      className="flex items-center gap-2 overflow-hidden px-2 text-[9.5px] font-bold uppercase tracking-[0.18em] text-white/40 transition-all duration-150"
      style={{ height: folded ? 10 : 24, opacity: folded ? 0 : 1 }}
    >
      <span className="shrink-0">{text}</span>
      <span className="h-px flex-1 bg-gradient-to-r from-white/12 to-transparent" />
    </div>
  );
}
