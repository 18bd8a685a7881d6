// The mini-game under the dashboard's error message: steer the nozzle past
// the parts on the bed while the list cannot be loaded.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { drawRunner, type RunnerTexts } from './runnerDraw';
import { advance, canRestart, newGame, pause, press, resize, RUNNER_HEIGHT, score, type Best, type Game } from './runnerSim';
import { RUNNER } from '../styles/palette';

const BEST_KEY = 'kelvora.errorRunner.best';
const UP = new Set(['ArrowUp', 'w', 'W', 'ц', 'Ц']);
const DOWN = new Set(['ArrowDown', 's', 'S', 'ы', 'Ы']);
const PAUSE = new Set(['Escape', 'p', 'P', 'з', 'З']);

function readBest(): number {
  try {
    const value = Number(localStorage.getItem(BEST_KEY));
    return Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
  } catch {
    return 0;
  }
}

const newSeed = () => Math.floor(Math.random() * 2 ** 31);

export default function ExtruderRunner({ className, onGame }: { className?: string; onGame?: (game: Game) => void }) {
  const { t, i18n } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const best = useRef<Best>({
    value: readBest(),
    save: (value) => {
      try {
        localStorage.setItem(BEST_KEY, String(value));
      } catch {
        // The best score is a nicety.
      }
    },
  });
  const game = useRef<Game>(newGame(560, RUNNER_HEIGHT, newSeed()));
  const frame = useRef<number | null>(null);
  const last = useRef<number | null>(null);
  const [phase, setPhase] = useState(game.current.phase);
  const [lastScore, setLastScore] = useState(0);

  const render = () => {
    const element = canvas.current;
    const ctx = element?.getContext('2d');
    if (!element || !ctx) return;
    const g = game.current;
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    if (element.width !== Math.round(g.width * ratio)) {
      element.width = Math.round(g.width * ratio);
      element.height = Math.round(RUNNER_HEIGHT * ratio);
    }
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const format = (value: number) => new Intl.NumberFormat(i18n.language === 'ru' ? 'ru-RU' : 'en-US').format(value);
    const bestLine = best.current.value > 0 ? `${t('errors.runner.best')}: ${format(best.current.value)} ${t('errors.runner.mm')}` : null;
    let card: RunnerTexts['card'] = null;
    if (g.phase === 'idle') card = { title: t('errors.runner.idleTitle'), lines: [t('errors.runner.idleHint'), ...(bestLine ? [bestLine] : [])] };
    else if (g.phase === 'paused') card = { title: t('errors.runner.paused'), lines: [t('errors.runner.resume')] };
    else if (g.phase === 'over') {
      const endKey = { part: 'endPart', clip: 'endClip', blob: 'endBlob', runout: 'endRunout' }[g.end ?? 'part'];
      card = {
        title: t(`errors.runner.${endKey}`),
        titleColor: RUNNER.crash,
        lines: [`${format(score(g))} ${t('errors.runner.mm')}`, g.newBest ? t('errors.runner.newBest') : (bestLine ?? ''), t('errors.runner.again')],
        dim: !canRestart(g),
      };
    }
    const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
    drawRunner(
      ctx,
      g,
      { mm: t('errors.runner.mm'), mmps: t('errors.runner.mmps'), filament: t('errors.runner.filament'), nearMiss: t('errors.runner.nearMiss'), card, format },
      reduced,
      Math.floor(g.time * 8) % 2 === 1,
    );
  };
  const renderRef = useRef(render);
  renderRef.current = render;
  const onGameRef = useRef(onGame);
  onGameRef.current = onGame;

  const publish = () => {
    setPhase(game.current.phase);
    setLastScore(score(game.current));
  };

  const loop = (now: number) => {
    const g = game.current;
    const seconds = last.current === null ? 0 : (now - last.current) / 1000;
    last.current = now;
    const before = g.phase;
    advance(g, seconds, best.current);
    renderRef.current();
    if (g.phase !== before) publish();
    const busy = g.phase === 'running' || (g.phase === 'over' && g.overFor < 0.45) || g.sparks.length > 0 || g.floaters.length > 0 || g.shake > 0;
    frame.current = busy ? requestAnimationFrame(loop) : null;
  };
  const wake = () => {
    if (frame.current !== null) return;
    last.current = null;
    frame.current = requestAnimationFrame(loop);
  };

  const act = () => {
    const next = press(game.current, newSeed);
    if (next !== game.current) {
      game.current = next;
      onGame?.(next);
    }
    publish();
    wake();
  };

  useEffect(() => {
    onGameRef.current?.(game.current);
    const element = box.current;
    if (!element) return;
    const observer = new ResizeObserver(() => {
      resize(game.current, Math.max(240, element.clientWidth || 560));
      renderRef.current();
    });
    observer.observe(element);
    resize(game.current, Math.max(240, element.clientWidth || 560));
    renderRef.current();
    const onHidden = () => {
      if (document.visibilityState === 'hidden') {
        pause(game.current);
        publish();
        renderRef.current();
      }
    };
    document.addEventListener('visibilitychange', onHidden);
    void document.fonts?.ready.then(() => renderRef.current());
    return () => {
      observer.disconnect();
      document.removeEventListener('visibilitychange', onHidden);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    };
  }, []);

  useEffect(() => renderRef.current(), [i18n.language]);

  const aimAt = (event: PointerEvent<HTMLCanvasElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    game.current.aim = ((event.clientY - rect.top) / rect.height) * RUNNER_HEIGHT;
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const g = game.current;
    if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      if (!event.repeat) act();
    } else if (UP.has(event.key) || DOWN.has(event.key)) {
      event.preventDefault();
      g.keyDir = UP.has(event.key) ? -1 : 1;
      g.aim = null;
      if (!event.repeat && (g.phase === 'idle' || g.phase === 'paused')) act();
    } else if (PAUSE.has(event.key) && g.phase === 'running') {
      event.preventDefault();
      pause(g);
      publish();
      renderRef.current();
    }
  };
  const onKeyUp = (event: KeyboardEvent) => {
    const g = game.current;
    if ((UP.has(event.key) && g.keyDir === -1) || (DOWN.has(event.key) && g.keyDir === 1)) g.keyDir = 0;
  };

  return (
    <div
      ref={box}
      className={`${className ?? ''} rounded-xl outline-none focus-visible:ring-1 focus-visible:ring-primary/60`}
      tabIndex={0}
      role="application"
      aria-label={t('errors.runner.aria')}
      aria-roledescription={t('errors.runner.role')}
      data-testid="extruder-runner"
      data-phase={phase}
      data-score={lastScore}
      onKeyDown={onKeyDown}
      onKeyUp={onKeyUp}
      onBlur={() => {
        pause(game.current);
        publish();
        renderRef.current();
      }}
    >
      <canvas
        ref={canvas}
        style={{ width: '100%', height: RUNNER_HEIGHT, display: 'block', cursor: phase === 'running' ? 'none' : 'pointer', borderRadius: 12 }}
        onPointerDown={(event) => {
          box.current?.focus();
          aimAt(event);
          game.current.keyDir = 0;
          if (game.current.phase !== 'running') act();
        }}
        onPointerMove={aimAt}
      />
    </div>
  );
}
