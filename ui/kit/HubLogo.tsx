// The hub's mark: a hexagon whose three inner spokes join at a lit centre.
export function HubLogo({ size = 56 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true">
      <defs>
        <linearGradient id="hub-logo-edge" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" style={{ stopColor: 'var(--color-accent)' }} />
          <stop offset="1" style={{ stopColor: 'var(--color-primary)' }} />
        </linearGradient>
      </defs>
      <polygon points="32,4 56.2,18 56.2,46 32,60 7.8,46 7.8,18" fill="rgba(91,93,255,0.12)" stroke="url(#hub-logo-edge)" strokeWidth="3" />
      <path d="M32 32 L32 13 M32 32 L48.5 41.5 M32 32 L15.5 41.5" className="stroke-accent" strokeWidth="3" strokeLinecap="round" />
      <circle cx="32" cy="32" r="6" className="fill-primary stroke-accent-blue-bright" strokeWidth="2" />
      {[
        [32, 13],
        [48.5, 41.5],
        [15.5, 41.5],
      ].map(([x, y]) => (
        <circle key={`${x}-${y}`} cx={x} cy={y} r="3.5" className="fill-ink stroke-accent" strokeWidth="2" />
      ))}
    </svg>
  );
}
