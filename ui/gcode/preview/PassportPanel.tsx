// The preview's file passport: time, filaments (toggles that hide a slot when
// there are several), layers, temperatures and slicer settings.
import { useTranslation } from 'react-i18next';
import type { Passport } from './passport';
import { formatNumber } from '../../kit';

export function estimateText(seconds: number, t: (key: string, values?: Record<string, unknown>) => string): string {
  const whole = Math.round(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  return h > 0 ? t('printFiles.preview.hours', { h, m }) : t('printFiles.preview.minutes', { m, s: whole % 60 });
}

function doneByText(seconds: number, language: string): string {
  const end = new Date(Date.now() + seconds * 1000);
  const time = end.toLocaleTimeString(language, { hour: '2-digit', minute: '2-digit' });
  const today = new Date().toDateString() === end.toDateString();
  return today ? time : `${end.toLocaleDateString(language, { day: 'numeric', month: 'short' })} ${time}`;
}

export function PassportPanel({ passport, hidden, onToggle }: { passport: Passport; hidden: ReadonlySet<number>; onToggle: (slot: number) => void }) {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  const num = (value: number) => new Intl.NumberFormat(language, { maximumFractionDigits: 2 }).format(value);
  const mm = (value: number) => `${num(value)} ${t('printFiles.preview.mm')}`;
  const { filaments } = passport;
  const many = filaments.length > 1;
  const labelOf = (f: (typeof filaments)[number]) => [f.type, f.vendor].filter(Boolean).join(', ') || t('printFiles.preview.filament');
  const amountOf = (f: (typeof filaments)[number]) =>
    f.weightG !== null
      ? `${num(f.weightG)} ${t('printFiles.preview.g')}`
      : f.lengthMm !== null
        ? `${formatNumber(f.lengthMm / 1000, 1, language)} ${t('printFiles.preview.m')}`
        : '';
  const beds = filaments.map((f) => f.bedTemp).filter((v): v is number => v !== null);
  const rows: [string, string][] = [];
  const weights = filaments.map((f) => f.weightG ?? 0).reduce((a, b) => a + b, 0);
  const lengths = filaments.map((f) => f.lengthMm ?? 0).reduce((a, b) => a + b, 0);
  if (many)
    rows.push([
      t('printFiles.preview.total'),
      [weights > 0 ? `${num(weights)} ${t('printFiles.preview.g')}` : '', lengths > 0 ? `${formatNumber(lengths / 1000, 1, language)} ${t('printFiles.preview.m')}` : '']
        .filter(Boolean)
        .join(' · '),
    ]);
  if (passport.toolChanges > 0) rows.push([t('printFiles.preview.colourChanges'), num(passport.toolChanges)]);
  if (passport.layerCount !== null)
    rows.push([t('printFiles.preview.layersRow'), [num(passport.layerCount), passport.layerHeight !== null ? mm(passport.layerHeight) : ''].filter(Boolean).join(' · ')]);
  if (passport.firstLayerHeight !== null || passport.firstLayerTime !== null)
    rows.push([
      t('printFiles.preview.firstLayer'),
      [passport.firstLayerHeight !== null ? mm(passport.firstLayerHeight) : '', passport.firstLayerTime !== null ? estimateText(passport.firstLayerTime, t) : '']
        .filter(Boolean)
        .join(' · '),
    ]);
  if (passport.objectHeight !== null) rows.push([t('printFiles.preview.height'), mm(passport.objectHeight)]);
  if (passport.nozzleDiameter !== null)
    rows.push([
      t('printFiles.preview.nozzle'),
      [mm(passport.nozzleDiameter), filaments.length === 1 && filaments[0].nozzleTemp !== null ? `${num(filaments[0].nozzleTemp)} °C` : ''].filter(Boolean).join(' · '),
    ]);
  if (beds.length > 0)
    rows.push([t('printFiles.preview.bed'), Math.min(...beds) === Math.max(...beds) ? `${num(beds[0])} °C` : `${num(Math.min(...beds))}–${num(Math.max(...beds))} °C`]);
  if (passport.walls !== null) rows.push([t('printFiles.preview.walls'), num(passport.walls)]);
  if (passport.infillPercent !== null) rows.push([t('printFiles.preview.infill'), `${num(passport.infillPercent)} %`]);
  if (passport.supports !== null) rows.push([t('printFiles.preview.supports'), t(passport.supports ? 'printFiles.preview.yes' : 'printFiles.preview.no')]);

  return (
    <aside
      aria-label={t('printFiles.preview.passport')}
      className="flex max-h-full w-64 flex-col gap-3 overflow-y-auto rounded-[14px] bg-black/60 p-3 text-sm text-white backdrop-blur"
      data-testid="preview-passport"
    >
      {passport.estimatedTime !== null && (
        <div>
          <div className="text-2xl font-semibold tabular-nums">{estimateText(passport.estimatedTime, t)}</div>
          <div className="text-xs text-white/60">{t('printFiles.preview.doneBy', { time: doneByText(passport.estimatedTime, language) })}</div>
        </div>
      )}
      {filaments.length > 0 && (
        <ul className="flex flex-col gap-1">
          {filaments.map((f) => {
            const name = `T${f.slot} ${labelOf(f)}`;
            const off = hidden.has(f.slot);
            const dot = (
              <span
                className="mt-1 h-2.5 w-2.5 shrink-0 rounded-full border-2"
                style={{ borderColor: f.colour ?? 'var(--color-unknown-filament)', background: off ? 'transparent' : (f.colour ?? 'var(--color-unknown-filament)') }}
              />
            );
            const body = (
              <>
                {dot}
                <span className="flex min-w-0 flex-1 flex-col">
                  <span className="flex justify-between gap-2">
                    <span className="truncate">{labelOf(f)}</span>
                    <span className="tabular-nums text-white/80">{amountOf(f)}</span>
                  </span>
                  {many && (
                    <span className="text-xs text-white/50">
                      {[
                        `T${f.slot}`,
                        f.weightG !== null && f.lengthMm !== null ? `${formatNumber(f.lengthMm / 1000, 1, language)} ${t('printFiles.preview.m')}` : '',
                        f.nozzleTemp !== null ? `${num(f.nozzleTemp)} °C` : '',
                      ]
                        .filter(Boolean)
                        .join(' · ')}
                    </span>
                  )}
                </span>
              </>
            );
            return (
              <li key={f.slot}>
                {many ? (
                  <button
                    type="button"
                    className="flex w-full items-start gap-2 rounded-[8px] px-1 py-0.5 text-left hover:bg-white/5"
                    aria-pressed={!off}
                    aria-label={t(off ? 'printFiles.preview.show' : 'printFiles.preview.hide', { name })}
                    onClick={() => onToggle(f.slot)}
                  >
                    {body}
                  </button>
                ) : (
                  <div className="flex items-start gap-2 px-1">{body}</div>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-white/55">{label}</dt>
            <dd className="text-right tabular-nums">{value}</dd>
          </div>
        ))}
      </dl>
    </aside>
  );
}
