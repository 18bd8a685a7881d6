// Drawing one frame of the extruder runner on a 2D canvas.
import { bottomOf, NOZZLE_R, score, TOP, type Game } from './runnerSim';
import { RUNNER } from '../styles/palette';

export interface RunnerTexts {
  mm: string;
  mmps: string;
  filament: string;
  card: { title: string; lines: string[]; titleColor?: string; dim?: boolean } | null;
  nearMiss: string;
  format: (value: number) => string;
}

const HEADING = '"Halvar Breitschrift", "Unbounded", sans-serif';
const MONO = '"Roboto Mono", monospace';

function heat(k: number): string {
  const mix = (a: number[], b: number[], t: number) => a.map((v, i) => Math.round(v + (b[i]! - v) * t));
  const c = k < 0.5 ? mix([112, 114, 255], [255, 128, 56], k / 0.5) : mix([255, 128, 56], [255, 232, 196], (k - 0.5) / 0.5);
  return `rgb(${c.join(',')})`;
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number) {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

export function drawRunner(ctx: CanvasRenderingContext2D, game: Game, texts: RunnerTexts, reducedMotion: boolean, blink: boolean): void {
  const { width, height, nozzleX } = game;
  const bottom = bottomOf(game);
  ctx.save();
  ctx.fillStyle = RUNNER.sky;
  ctx.fillRect(0, 0, width, height);
  if (!reducedMotion && game.shake > 0 && game.end !== 'runout') {
    const k = game.shake * game.shake * 4;
    ctx.translate(Math.sin(97 * game.overFor) * k, Math.cos(83 * game.overFor) * k);
  }
  ctx.fillStyle = RUNNER.track;
  ctx.fillRect(0, TOP, width, bottom - TOP);
  ctx.fillStyle = 'rgba(142,160,255,.17)';
  const offset = game.distance % 20;
  for (let x = -offset; x < width; x += 20) for (let y = TOP + 10; y < bottom; y += 20) ctx.fillRect(x, y, 1.6, 1.6);
  ctx.fillStyle = 'rgba(142,160,255,.25)';
  ctx.fillRect(0, TOP, width, 1);
  ctx.fillRect(0, bottom - 1, width, 1);
  ctx.fillStyle = 'rgba(142,160,255,.06)';
  ctx.fillRect(nozzleX - 14, TOP, 1, bottom - TOP);
  ctx.fillRect(nozzleX + 13, TOP, 1, bottom - TOP);

  // The laid line: underglow, heat-coloured segments, highlight.
  if (game.trail.length > 1) {
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.strokeStyle = 'rgba(91,93,255,.2)';
    ctx.lineWidth = 9;
    ctx.beginPath();
    game.trail.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
    ctx.stroke();
    ctx.lineWidth = 3.2;
    for (let i = 1; i < game.trail.length; i += 1) {
      const [a, b] = [game.trail[i - 1]!, game.trail[i]!];
      const behind = nozzleX - b.x;
      ctx.strokeStyle = behind > 220 ? 'rgb(112,114,255)' : heat(Math.exp(-behind / 70));
      ctx.beginPath();
      ctx.moveTo(a.x, a.y);
      ctx.lineTo(b.x, b.y);
      ctx.stroke();
    }
  }

  for (const spool of game.spools) {
    if (spool.taken) continue;
    ctx.strokeStyle = RUNNER.spoolRim;
    ctx.lineWidth = 3;
    ctx.beginPath();
    ctx.arc(spool.x, spool.y, 10, 0, Math.PI * 2);
    ctx.stroke();
    ctx.strokeStyle = RUNNER.spool;
    ctx.lineWidth = 1.5;
    for (let k = 0; k < 3; k += 1) {
      const angle = game.distance / 30 + (k * Math.PI * 2) / 3;
      ctx.beginPath();
      ctx.moveTo(spool.x, spool.y);
      ctx.lineTo(spool.x + Math.cos(angle) * 7, spool.y + Math.sin(angle) * 7);
      ctx.stroke();
    }
  }

  for (const o of game.obstacles) {
    if (o.kind === 'blob') {
      const r = o.w / 2;
      const gradient = ctx.createRadialGradient(o.x + r * 0.7, o.y + r * 0.7, 1, o.x + r, o.y + r, r);
      gradient.addColorStop(0, RUNNER.blob[0]);
      gradient.addColorStop(0.4, RUNNER.blob[1]);
      gradient.addColorStop(1, RUNNER.blob[2]);
      ctx.fillStyle = gradient;
      ctx.beginPath();
      ctx.arc(o.x + r, o.y + r, r, 0, Math.PI * 2);
      ctx.fill();
    } else if (o.kind === 'clip') {
      const gradient = ctx.createLinearGradient(o.x, 0, o.x + o.w, 0);
      gradient.addColorStop(0, RUNNER.clip[0]);
      gradient.addColorStop(0.5, RUNNER.clip[1]);
      gradient.addColorStop(1, RUNNER.clip[0]);
      ctx.fillStyle = gradient;
      roundRect(ctx, o.x + 6, o.y, o.w - 12, o.h, 3);
      ctx.fill();
      ctx.fillRect(o.x, o.fromTop ? o.y : o.y + o.h - 8, o.w, 8);
    } else {
      ctx.fillStyle = RUNNER.part;
      roundRect(ctx, o.x, o.y, o.w, o.h, 5);
      ctx.fill();
      ctx.save();
      ctx.clip();
      ctx.strokeStyle = 'rgba(140,142,247,.12)';
      ctx.lineWidth = 1;
      for (let d = -o.h; d < o.w; d += 8) {
        ctx.beginPath();
        ctx.moveTo(o.x + d, o.y + o.h);
        ctx.lineTo(o.x + d + o.h, o.y);
        ctx.stroke();
      }
      ctx.restore();
      ctx.strokeStyle = RUNNER.outlines[Math.min(2, Math.floor(o.look * 3))]!;
      ctx.lineWidth = 1.5;
      roundRect(ctx, o.x, o.y, o.w, o.h, 5);
      ctx.stroke();
    }
  }

  const crashed = game.phase === 'over' && game.end !== 'runout';
  const glow = ctx.createRadialGradient(nozzleX, game.y, 1, nozzleX, game.y, 22);
  glow.addColorStop(0, crashed ? 'rgba(239,68,68,.55)' : 'rgba(255,160,80,.45)');
  glow.addColorStop(1, 'rgba(0,0,0,0)');
  ctx.fillStyle = glow;
  ctx.fillRect(nozzleX - 22, game.y - 22, 44, 44);
  ctx.fillStyle = RUNNER.nozzle;
  roundRect(ctx, nozzleX - 11, game.y - NOZZLE_R - 30, 22, 30, 5);
  ctx.fill();
  ctx.fillStyle = RUNNER.nozzleTip;
  ctx.beginPath();
  for (let k = 0; k < 6; k += 1) {
    const angle = (k * Math.PI) / 3;
    ctx.lineTo(nozzleX + Math.cos(angle) * NOZZLE_R, game.y - 2 + Math.sin(angle) * NOZZLE_R * 0.8);
  }
  ctx.fill();
  ctx.fillStyle = crashed ? RUNNER.crash : RUNNER.melt;
  ctx.beginPath();
  ctx.arc(nozzleX, game.y + 2, 2, 0, Math.PI * 2);
  ctx.fill();

  for (const s of game.sparks) {
    ctx.fillStyle = s.hot ? `rgba(255,170,90,${1 - s.age / s.life})` : `rgba(142,223,248,${1 - s.age / s.life})`;
    ctx.fillRect(s.x - 1, s.y - 1, 2, 2);
  }
  ctx.font = `11px ${MONO}`;
  for (const f of game.floaters) {
    ctx.fillStyle = f.kind === 'spool' ? RUNNER.spool : RUNNER.nearMiss;
    ctx.globalAlpha = Math.max(0, 1 - f.age / 1.1);
    ctx.fillText(f.kind === 'spool' ? `+${f.value}%` : `${texts.nearMiss} +${f.value}`, f.x, f.y);
  }
  ctx.globalAlpha = 1;
  ctx.restore();

  // Score band.
  ctx.fillStyle = RUNNER.text;
  ctx.font = `13px ${HEADING}`;
  ctx.textBaseline = 'middle';
  const scoreText = `${texts.format(score(game))} ${texts.mm}`;
  ctx.fillText(scoreText, 10, 15);
  ctx.font = `10px ${MONO}`;
  ctx.fillStyle = RUNNER.quiet;
  ctx.fillText(`${texts.format(Math.round(game.speed * 0.5))} ${texts.mmps}`, 18 + ctx.measureText(scoreText).width + 30, 15);
  ctx.textAlign = 'right';
  ctx.fillText(texts.filament.toUpperCase(), width - 100, 15);
  ctx.textAlign = 'left';
  ctx.fillStyle = 'rgba(255,255,255,.1)';
  ctx.fillRect(width - 94, 12, 84, 6);
  const low = game.filament < 0.2;
  ctx.fillStyle = low ? (game.phase === 'running' && blink ? 'rgba(239,68,68,.3)' : RUNNER.crash) : RUNNER.spool;
  ctx.fillRect(width - 94, 12, 84 * game.filament, 6);

  if (texts.card) {
    if (game.phase === 'over') {
      ctx.fillStyle = 'rgba(9,11,20,.55)';
      ctx.fillRect(0, TOP, width, bottom - TOP);
    }
    const left = width > 480 ? nozzleX + 30 : 0;
    const centre = left + (width - left) / 2;
    ctx.textAlign = 'center';
    ctx.font = `15px ${HEADING}`;
    ctx.fillStyle = texts.card.titleColor ?? RUNNER.text;
    ctx.fillText(texts.card.title, centre, height / 2 - 14);
    ctx.font = `11px ${MONO}`;
    texts.card.lines.forEach((line, i) => {
      ctx.fillStyle = texts.card!.dim && i === texts.card!.lines.length - 1 ? 'rgba(154,160,200,.45)' : RUNNER.quiet;
      ctx.fillText(line, centre, height / 2 + 8 + i * 16);
    });
    ctx.textAlign = 'left';
  }
}
