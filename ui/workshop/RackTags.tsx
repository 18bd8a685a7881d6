// The tag above the filament rack and the label of the spool under the
// pointer. Places are written to the elements on each drawn frame.
import { ChevronRight, Package } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useMass } from '../production/parts';
import { TagPlacer } from './PrinterTags';
import type { RackHover } from './rack/rackMotion';
import type { RackStock } from './rack/rackStock';
import { RACK_TAG_LIFT, rackTagBottom, rackTagOpacity, spoolLabelLines, spoolsBeyondRack, SPOOL_LABEL_LIFT } from './rackTags';
import type { WorkshopControl } from './scene/useWorkshopLoop';

export type RackControl = Pick<
  WorkshopControl,
  'subscribe' | 'project' | 'flightRef' | 'flyToRack' | 'rackTop' | 'spoolTop' | 'rackFocusRef' | 'subscribeRackFocus' | 'rackHoverRef' | 'subscribeRackHover'
>;

const hoveredCode = (hover: RackHover) => (hover?.kind === 'spool' ? hover.code : null);
const ANCHOR_ABOVE = 'translate(-50%, -100%)';

export function RackTags({ control, rack, onOpen }: { control: RackControl; rack: RackStock; onOpen: () => void }) {
  const { t } = useTranslation();
  const mass = useMass();
  const tagRef = useRef<HTMLDivElement>(null);
  const labelRef = useRef<HTMLDivElement>(null);
  const placer = useRef(new TagPlacer());
  const [isTarget, setTarget] = useState(control.rackFocusRef.current);
  const [code, setCode] = useState(hoveredCode(control.rackHoverRef.current));
  const codeRef = useRef(code);
  codeRef.current = code;
  useEffect(() => control.subscribeRackFocus(setTarget), [control]);
  useEffect(() => control.subscribeRackHover((hover) => setCode(hoveredCode(hover))), [control]);

  useEffect(
    () =>
      control.subscribe(() => {
        const tag = tagRef.current;
        const top = control.rackTop();
        if (tag) {
          const point = top ? control.project(top.x, top.y + RACK_TAG_LIFT, top.z) : null;
          const target = control.rackFocusRef.current;
          const hasFocus = tag.contains(document.activeElement);
          if (!point || point.behind) placer.current.hide(tag);
          else {
            const opacity = rackTagOpacity({ behind: false, isTarget: target, hasFocus, zoom: control.flightRef.current.zoom });
            placer.current.place(tag, point.x, rackTagBottom(point.y, tag.offsetHeight, target || hasFocus), opacity, null, ANCHOR_ABOVE);
          }
        }
        const label = labelRef.current;
        const at = codeRef.current === null ? null : control.spoolTop(codeRef.current);
        if (!label) return;
        const point = at ? control.project(at.x, at.y + SPOOL_LABEL_LIFT, at.z) : null;
        if (!point || point.behind) placer.current.hide(label);
        else placer.current.place(label, point.x, point.y, 1, null, ANCHOR_ABOVE);
      }),
    [control],
  );

  const summary = t('workshop.rack.summary', { count: rack.total, mass: mass(rack.totalGrams) });
  const beyond = spoolsBeyondRack(rack.total);
  const spool = code === null ? undefined : rack.spools.find((s) => s.code === code);
  const lines = spool ? spoolLabelLines(spool, mass(spool.remainingG)) : null;
  return (
    <>
      <div ref={tagRef} className="absolute left-0 top-0" style={{ visibility: 'hidden', zIndex: 101 }} data-testid="rack-tag-place">
        <button
          className="workshop-tag workshop-tag-full pointer-events-auto flex flex-col gap-0.5 whitespace-nowrap border border-white/10 bg-workshop-panel/80 text-left text-xs"
          aria-label={t('workshop.rack.label', { summary })}
          data-testid="rack-tag"
          onFocus={() => {
            if (!control.rackFocusRef.current) control.flyToRack();
          }}
          onClick={onOpen}
        >
          <span className="flex w-full items-center gap-1.5">
            <Package size={13} aria-hidden="true" className="shrink-0 text-accent" />
            <span className="font-medium">{t('workshop.rack.title')}</span>
            <ChevronRight size={13} aria-hidden="true" className="ml-auto shrink-0 text-muted-foreground" />
          </span>
          <span className="text-[11px] text-muted-foreground" data-testid="rack-summary">
            {summary}
          </span>
          {beyond > 0 && <span className="text-[11px] text-muted-foreground">{t('workshop.rack.more', { count: beyond })}</span>}
        </button>
        {isTarget && (
          <button
            className="pointer-events-auto absolute left-1/2 top-full mt-2 -translate-x-1/2 whitespace-nowrap rounded-xl border border-white/15 bg-primary/30 px-3 py-1.5 text-xs"
            data-testid="rack-open"
            onClick={onOpen}
          >
            {t('workshop.rack.open')}
          </button>
        )}
      </div>
      {lines && (
        <div
          ref={labelRef}
          className="pointer-events-none absolute left-0 top-0 flex flex-col items-center rounded-lg border border-white/10 bg-workshop-panel/85 px-2 py-1 text-[11px] leading-tight"
          style={{ visibility: 'hidden', zIndex: 102 }}
          data-testid="spool-label"
          data-code={code}
        >
          <span className="whitespace-nowrap font-medium">{lines[0]}</span>
          <span className="whitespace-nowrap text-muted-foreground">{lines[1]}</span>
        </div>
      )}
    </>
  );
}
