// The four-step guide to preparing a printer for LAN control, with a
// diagram of the printer's screen for its series.
import { motion } from 'framer-motion';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, Button, useKitReducedMotion } from '../kit';
import { useBambu } from './BambuProvider';
import { DIAGRAM, geometryOf, knobMotion, SERIES, SERIES_ORDER, seriesOf, STEP_COUNT, stepsOf, type Series, type Step } from './guide';

export interface GuideDevice {
  serial: string;
  modelCode?: string | null;
  modelName?: string | null;
}

export interface BambuGuideProps {
  device: GuideDevice;
  initialStep?: number;
  onBack: () => void;
  onDone: () => void;
  enterCode?: boolean;
}

function Diagram({ series, step }: { series: Series; step: Step }) {
  const reduced = useKitReducedMotion();
  const g = geometryOf(series, step.items.length);
  return (
    <svg viewBox={`0 0 ${DIAGRAM.width} ${DIAGRAM.height}`} width={DIAGRAM.width} height={DIAGRAM.height} role="img" data-series={series}>
      <g transform={`translate(${g.screenX} 4)`}>
        <rect width={g.screenWidth} height={DIAGRAM.screenHeight} rx={DIAGRAM.screenRadius} className="fill-guide-screen stroke-guide-edge" />
        <rect x={8} y={8} width={g.panelWidth} height={DIAGRAM.panelHeight} rx={DIAGRAM.panelRadius} className="fill-guide-panel" />
        {step.items.map((item, index) => {
          const highlighted = item === step.highlight;
          const y = g.rows[index];
          return (
            <g key={item} data-highlighted={highlighted || undefined}>
              <rect x={12} y={y} width={g.itemWidth} height={28} rx={6} className={highlighted ? 'fill-primary' : 'fill-transparent'} />
              <text x={20} y={y + 19} fontSize={13} className="fill-white">
                {item}
              </text>
              {highlighted && step.toggle && (
                <g transform={`translate(${12 + g.itemWidth - 36} ${y + 6})`} data-testid="guide-toggle">
                  <rect width={28} height={16} rx={8} className="fill-guide-toggle-track" />
                  <motion.circle cx={8} cy={8} r={6} className="fill-white" {...knobMotion(reduced)} />
                </g>
              )}
            </g>
          );
        })}
        {g.arrowPad && (
          <g transform={`translate(${g.screenWidth - 56} 34)`} data-testid="guide-arrow-pad">
            <circle cx={22} cy={28} r={26} className="fill-guide-panel" />
            {['M22 6 l-6 8 h12 z', 'M22 50 l-6 -8 h12 z', 'M0 28 l8 -6 v12 z', 'M44 28 l-8 -6 v12 z'].map((d) => (
              <path key={d} d={d} className="fill-guide-arrows" />
            ))}
            <text x={22} y={32} fontSize={11} textAnchor="middle" className="fill-white">
              OK
            </text>
          </g>
        )}
      </g>
    </svg>
  );
}

export default function BambuGuide({ device, initialStep = 0, onBack, onDone, enterCode = false }: BambuGuideProps) {
  const { t } = useTranslation();
  const { seen } = useBambu();
  const [series, setSeries] = useState<Series | null>(() => seriesOf(device.modelCode, device.modelName));
  const [step, setStep] = useState(initialStep);

  if (!series) {
    return (
      <div className="flex flex-col gap-3">
        <h3 className="text-[16px] font-semibold">{t('bambu.guide.choose')}</h3>
        <div className="flex flex-wrap gap-2">
          {SERIES_ORDER.map((choice) => (
            <Button key={choice} variant="outline" size="sm" onClick={() => setSeries(choice)}>
              {SERIES[choice].label}
            </Button>
          ))}
        </div>
        <div>
          <Button variant="ghost" size="sm" onClick={onBack}>
            {t('addPrinter.back')}
          </Button>
        </div>
      </div>
    );
  }

  const current = stepsOf(series)[step];
  const last = step === STEP_COUNT - 1;
  const lanSeen = seen.some((item) => item.serial === device.serial && item.mode === 'lan');
  return (
    <div className="flex flex-col gap-3">
      <div>
        <h3 className="text-[16px] font-semibold">{t('bambu.guide.title')}</h3>
        <p className="text-[13px] text-muted-foreground">
          {SERIES[series].label} · {t('bambu.guide.step', { step: step + 1 })}
        </p>
      </div>
      <figure className="flex flex-col items-center gap-1">
        <Diagram series={series} step={current} />
        <figcaption className="text-[12px] text-muted-foreground">{t('bambu.guide.unverified')}</figcaption>
      </figure>
      <p className="text-[14px]">{t(current.instruction, { menu: current.highlight })}</p>
      {step === 0 && (
        <div className="rounded-[12px] bg-black/40 p-3 text-[13px]">
          <p className="font-semibold">{t('bambu.guide.changes')}</p>
          <p className="text-muted-foreground">{t('bambu.guide.losses')}</p>
          <p className="mt-2 font-semibold">{t('bambu.guide.restore')}</p>
          <p className="text-muted-foreground">{t('bambu.guide.restoreHint')}</p>
        </div>
      )}
      {lanSeen && <Alert variant="success">{t('bambu.guide.lanSeen')}</Alert>}
      {step === 2 && <p className="text-[12px] text-muted-foreground">{t('bambu.guide.verifyLater')}</p>}
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="ghost" size="sm" onClick={() => (step === 0 ? onBack() : setStep(step - 1))}>
          {t('addPrinter.back')}
        </Button>
        {!last && (
          <Button variant="outline" size="sm" onClick={() => setStep(step + 1)}>
            {t('bambu.guide.next')}
          </Button>
        )}
        {(last || enterCode) && (
          <Button variant={last ? 'liquid' : 'outline'} size="sm" onClick={onDone} data-emphasised={last || undefined}>
            {t(enterCode ? 'bambu.guide.enterCode' : 'bambu.guide.done')}
          </Button>
        )}
      </div>
      <Button
        variant="link"
        size="xs"
        className="self-start"
        onClick={() => {
          setSeries(null);
          setStep(0);
        }}
      >
        {t('bambu.guide.other')}
      </Button>
    </div>
  );
}
