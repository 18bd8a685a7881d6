import type { ReactNode } from 'react';

export function ViewHeading({ title, text }: { title: string; text: string }) {
  return (
    <div className="flex flex-col gap-2">
      <h1 className="font-heading text-[26px] text-white">{title}</h1>
      <p className="text-[13px] leading-relaxed text-white/60">{text}</p>
    </div>
  );
}

export function LinkButton({ onClick, disabled, children }: { onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <button type="button" onClick={onClick} disabled={disabled} className="self-center text-[13px] font-semibold text-accent hover:underline disabled:opacity-50">
      {children}
    </button>
  );
}
