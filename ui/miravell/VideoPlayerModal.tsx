// The full-window recording player. With a recording identity it offers the
// annotation panel, the defect timeline and the frame overlay.
import { X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { Button, useConfirm } from '../kit';
import type { MaterialHint } from '../services/recordings/material';
import { AnnotationPanel } from './AnnotationPanel';
import { FrameOverlay } from './FrameOverlay';
import { focusTargetOf, panelKeyAction } from './keys';
import { identityKey, type Source } from '../services/recordings/review';
import { createFromRange, movedBound, pickOnFrame, roundMs } from './timeline';
import { Timeline } from './Timeline';
import { useAnnotation } from './useAnnotation';

export interface VideoPlayerModalProps {
  open: boolean;
  title: string;
  meta?: ReactNode;
  src: string | null;
  poster?: string | null;
  emptyMessage: string;
  failedMessage: string;
  failedHint?: string;
  actions?: ReactNode;
  onClose: () => void;
  annotationSource?: Source | null;
  annotationMaterial?: MaterialHint | null;
  onNext?: () => void;
}

export function VideoPlayerModal(props: VideoPlayerModalProps) {
  if (!props.open) return null;
  return createPortal(<Player {...props} />, document.body);
}

function Player({ title, meta, src, poster, emptyMessage, failedMessage, failedHint, actions, onClose, annotationSource, annotationMaterial, onNext }: VideoPlayerModalProps) {
  const { t } = useTranslation();
  const video = useRef<HTMLVideoElement>(null);
  const [annotating, setAnnotating] = useState(false);
  const [duration, setDuration] = useState(0);
  const [position, setPosition] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [frame, setFrame] = useState<{ width: number; height: number } | null>(null);
  const [failed, setFailed] = useState(false);
  const pendingSeek = useRef<number | null>(null);
  const { dialog, confirm } = useConfirm();
  const source = annotationSource ?? null;
  const identity = source ? identityKey(source) : src;
  const annotation = useAnnotation(annotating ? source : null, annotationMaterial ?? null, failed ? 0 : duration);
  const { state, edit } = annotation;

  useEffect(() => {
    setDuration(0);
    setPosition(0);
    setPlaying(false);
    setFrame(null);
    pendingSeek.current = null;
  }, [identity]);
  useEffect(() => setFailed(false), [src]);
  const takeFrame = (element: HTMLVideoElement) => {
    if (element.videoWidth > 0 && element.videoHeight > 0) setFrame({ width: element.videoWidth, height: element.videoHeight });
  };

  const seek = useCallback((time: number) => {
    const element = video.current;
    setPosition(time);
    if (!element) return;
    element.pause();
    if (element.seeking) pendingSeek.current = time;
    else element.currentTime = time;
  }, []);
  const freeze = useCallback(() => {
    const element = video.current;
    if (!element) return position;
    element.pause();
    return element.currentTime;
  }, [position]);
  const togglePlay = useCallback(() => {
    const element = video.current;
    if (!element) return;
    if (element.paused) void element.play().catch(() => {});
    else element.pause();
  }, []);

  const leaveAnnotation = async () => {
    if (state.dirty && !(await confirm({ title: t('miravell.annotation'), message: t('miravell.closeDraft'), danger: true }))) return false;
    return true;
  };
  const close = async () => {
    if (annotating && !(await leaveAnnotation())) return;
    onClose();
  };
  const toggleAnnotation = async () => {
    video.current?.pause();
    if (annotating && !(await leaveAnnotation())) return;
    setAnnotating((on) => !on);
  };
  const saveAndNext = async () => {
    if (await annotation.save()) onNext?.();
  };

  // Keys while open: Backspace never navigates back; the panel's map while annotating.
  const keyState = useRef({ annotating, annotation, duration, position, seek, togglePlay });
  keyState.current = { annotating, annotation, duration, position, seek, togglePlay };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const focus = focusTargetOf(document.activeElement);
      if (!keyState.current.annotating) {
        if (event.key === 'Backspace' && focus !== 'text') event.preventDefault();
        return;
      }
      const { annotation: panel, duration: length, position: at } = keyState.current;
      const action = panelKeyAction(event, focus, length);
      if (!action) {
        if (event.key === 'Backspace' && focus !== 'text') event.preventDefault();
        return;
      }
      event.preventDefault();
      const ready = panel.state.loaded && !panel.state.busy;
      if (action.kind === 'save') void panel.save();
      else if (action.kind === 'togglePlay') keyState.current.togglePlay();
      else if (action.kind === 'step') keyState.current.seek(Math.min(length, Math.max(0, at + action.seconds)));
      else if (action.kind === 'verdict' && ready) panel.edit((r) => ({ ...r, verdict: action.verdict, defects: action.verdict === 'defect' ? r.defects : [] }));
      else if (action.kind === 'removeSelected' && ready && panel.state.selected !== null) {
        const index = panel.state.selected;
        panel.edit((r) => ({ ...r, defects: r.defects.filter((_, i) => i !== index) }), { selected: null });
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const editable = state.loaded && !state.busy;
  const overlayShown = annotating && frame !== null && duration > 0 && !failed;
  const message = src === null ? emptyMessage : failed ? failedMessage : null;

  return (
    <div className="fixed inset-x-0 bottom-0 top-10 z-[130] flex flex-col bg-video text-foreground" role="dialog" aria-modal="true" aria-label={title} data-testid="video-player">
      <header className="flex items-center gap-3 border-b border-white/10 px-4 py-2">
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-base font-semibold" data-testid="player-title">
            {title}
          </h2>
          {meta && <div className="truncate text-xs text-muted-foreground">{meta}</div>}
        </div>
        {source && (
          <Button size="xs" variant={annotating ? 'default' : 'outline'} aria-pressed={annotating} onClick={() => void toggleAnnotation()} data-testid="annotate-toggle">
            {t('miravell.annotate')}
          </Button>
        )}
        {actions}
        <Button size="icon-sm" variant="ghost" aria-label={t('common.close')} onClick={() => void close()} data-testid="player-close">
          <X size={18} />
        </Button>
      </header>
      <div className="flex min-h-0 flex-1 flex-col lg:flex-row">
        <div className="flex min-h-0 min-w-0 flex-1 flex-col">
          <div className="relative min-h-0 flex-1 bg-video">
            {message !== null ? (
              <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center" data-testid="player-message">
                <p>{message}</p>
                {failed && failedHint && <p className="text-sm text-muted-foreground">{failedHint}</p>}
              </div>
            ) : (
              <video
                ref={video}
                key={src ?? ''}
                className="h-full w-full object-contain"
                src={src ?? undefined}
                poster={poster ?? undefined}
                controls
                autoPlay={!annotating}
                preload="metadata"
                data-testid="player-video"
                onLoadedMetadata={(event) => {
                  const element = event.currentTarget;
                  setDuration(Number.isFinite(element.duration) ? element.duration : 0);
                  takeFrame(element);
                }}
                // The picture's size can come after the metadata, with the first decoded frame.
                onResize={(event) => takeFrame(event.currentTarget)}
                onDurationChange={(event) => Number.isFinite(event.currentTarget.duration) && setDuration(event.currentTarget.duration)}
                onTimeUpdate={(event) => pendingSeek.current === null && setPosition(event.currentTarget.currentTime)}
                onSeeked={(event) => {
                  const target = pendingSeek.current;
                  pendingSeek.current = null;
                  if (target !== null) event.currentTarget.currentTime = target;
                }}
                onPlay={() => setPlaying(true)}
                onPause={() => setPlaying(false)}
                onError={() => setFailed(true)}
              />
            )}
            {overlayShown && (
              <FrameOverlay
                frameWidth={frame.width}
                frameHeight={frame.height}
                defects={state.review.defects}
                position={position}
                selected={state.selected}
                onSelect={annotation.setSelected}
                onPick={(x, y) => {
                  if (!editable) return;
                  const time = freeze();
                  setPosition(time);
                  const picked = pickOnFrame(state.review, state.selected, time, x, y, duration);
                  if (picked) edit(() => picked.review, { selected: picked.selected });
                }}
              />
            )}
          </div>
          {annotating && (
            <Timeline
              defects={state.review.defects}
              selected={state.selected}
              position={position}
              duration={failed ? 0 : duration}
              playing={playing}
              disabled={!editable}
              onTogglePlay={togglePlay}
              onSeek={seek}
              onRate={(rate) => {
                if (video.current) video.current.playbackRate = rate;
              }}
              onSelect={annotation.setSelected}
              onBound={(index, bound, time) =>
                edit((r) => ({ ...r, defects: r.defects.map((d, i) => (i === index ? movedBound(d, bound, time, duration) : d)) }), { selected: index })
              }
              onCreate={(from, to) => {
                const created = createFromRange(state.review, from, to, duration);
                if (created) edit(() => created.review, { selected: created.selected });
              }}
            />
          )}
        </div>
        {annotating && source && (
          <div className="max-h-[50vh] w-full lg:max-h-none lg:w-96">
            <AnnotationPanel
              annotation={annotation}
              material={annotationMaterial ?? null}
              duration={failed ? 0 : duration}
              position={roundMs(position)}
              overlayShown={overlayShown}
              onSeek={seek}
              onSaveNext={onNext ? () => void saveAndNext() : undefined}
            />
          </div>
        )}
      </div>
      {dialog}
    </div>
  );
}
