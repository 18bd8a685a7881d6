// The report's pages drawn as they will print: millimetre SVG pages in the
// report font with white space kept.
import { useTranslation } from 'react-i18next';
import type { ReportDoc } from '../services/production/documents';

const grayOf = (gray: number) => {
  const g = Math.round(Math.min(1, Math.max(0, gray)) * 255);
  return `rgb(${g}, ${g}, ${g})`;
};

export function ReportPreview({ doc }: { doc: ReportDoc }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-4" data-testid="report-preview">
      {doc.pages.map((page, index) => (
        <figure key={index} className="flex flex-col gap-1">
          <svg
            viewBox={`0 0 ${doc.pageWidthMm} ${doc.pageHeightMm}`}
            className="w-full bg-white shadow-lg"
            role="img"
            aria-label={t('report.previewLabel', { page: index + 1, pages: doc.pages.length })}
            data-testid="report-page"
          >
            <rect width={doc.pageWidthMm} height={doc.pageHeightMm} fill="white" />
            {page.images.map((box, i) => {
              const image = doc.images[box.ref];
              return image ? (
                <image key={i} href={`data:image/${image.format};base64,${image.base64}`} x={box.x} y={box.y} width={box.w} height={box.h} preserveAspectRatio="none" />
              ) : null;
            })}
            {page.rules.map((rule, i) => (
              <line key={i} x1={rule.x1} y1={rule.y1} x2={rule.x2} y2={rule.y2} stroke={grayOf(rule.gray)} strokeWidth={rule.widthMm} />
            ))}
            {page.texts.map((text, i) => (
              <text
                key={i}
                x={text.x}
                y={text.baseline}
                fontFamily="Roboto Mono"
                fontSize={(text.sizePt * 25.4) / 72}
                fill={grayOf(text.gray)}
                style={{ whiteSpace: 'pre' }}
                xmlSpace="preserve"
              >
                {text.text}
              </text>
            ))}
          </svg>
          <figcaption className="text-center text-xs text-muted-foreground">{t('report.previewLabel', { page: index + 1, pages: doc.pages.length })}</figcaption>
        </figure>
      ))}
    </div>
  );
}
