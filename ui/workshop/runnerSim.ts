// The extruder runner's simulation: a seeded, fixed-step game of steering a
// nozzle past parts, clips and blobs while the bed scrolls. Pure apart from
// the state object it advances.
export const RUNNER_HEIGHT = 216;
export const TOP = 30;
const BOTTOM_MARGIN = 6;
export const NOZZLE_R = 6;
export const MAX_VY = 440;
const KEY_ACCEL = 3600;
const SPOOL_GAIN = 0.28;
const FILAMENT_PX = 3400;
const NEAR_CLEARANCE = 7;
const NEAR_WINDOW_S = 2.5;
export const RESTART_LOCK_S = 0.45;
export const STEP_S = 1 / 120;
export const MAX_FRAME_S = 0.1;

export type Phase = 'idle' | 'running' | 'paused' | 'over';
export type EndKind = 'part' | 'clip' | 'blob' | 'runout';
export interface Obstacle {
  kind: 'part' | 'clip' | 'blob';
  x: number;
  y: number;
  w: number;
  h: number;
  fromTop: boolean;
  clearance: number;
  judged: boolean;
  look: number;
}
export interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  age: number;
  life: number;
  hot: boolean;
}
export interface Floater {
  x: number;
  y: number;
  kind: 'spool' | 'near';
  value: number;
  age: number;
}
export interface Game {
  width: number;
  height: number;
  nozzleX: number;
  phase: Phase;
  time: number;
  distance: number;
  speed: number;
  y: number;
  vy: number;
  aim: number | null;
  keyDir: -1 | 0 | 1;
  filament: number;
  bonus: number;
  combo: number;
  lastNearAt: number;
  obstacles: Obstacle[];
  spools: { x: number; y: number; taken: boolean }[];
  trail: { x: number; y: number }[];
  sparks: Particle[];
  floaters: Floater[];
  spawnAt: number;
  lane: number;
  patterns: number;
  sinceSpool: number;
  lastSpacing: number;
  end: EndKind | null;
  overFor: number;
  shake: number;
  seed: number;
  newBest: boolean;
}

/** Mulberry32: the next number in [0, 1) from the game's seed. */
export function random(game: Game): number {
  game.seed = (game.seed + 0x6d2b79f5) | 0;
  let t = game.seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
export const bottomOf = (game: Game) => game.height - BOTTOM_MARGIN;
export const speedAt = (t: number) => Math.min(430, 150 + 190 * (1 - Math.exp(-t / 40)) + 1.1 * t);
export const difficultyAt = (t: number) => clamp(t / 75, 0, 1);
export const gapAt = (t: number) => 100 - 44 * difficultyAt(t);
export const score = (game: Game) => Math.floor(game.distance * 0.5) + game.bonus;
const reach = (game: Game, dx: number) => (dx / game.speed) * MAX_VY * 0.5;

function laneLimits(game: Game, gap: number): [number, number] {
  return [TOP + gap / 2 + 2, bottomOf(game) - gap / 2 - 2];
}

function moveLane(game: Game, gap: number, dx: number): number {
  const [lo, hi] = laneLimits(game, gap);
  const wanted = lo + random(game) * (hi - lo);
  const r = reach(game, dx);
  return clamp(clamp(wanted, game.lane - r, game.lane + r), lo, hi);
}

function part(game: Game, x: number, y: number, w: number, h: number, fromTop: boolean, kind: Obstacle['kind'] = 'part'): void {
  game.obstacles.push({ kind, x, y, w, h, fromTop, clearance: Infinity, judged: false, look: random(game) });
}

/** A gate at screen x: parts above and below a gap centred on the lane; returns its width. */
function gate(game: Game, x: number, gap: number, w = Math.round(34 + 52 * random(game))): number {
  const top = game.lane - gap / 2;
  const bottom = game.lane + gap / 2;
  if (top - (TOP - 4) > 14) part(game, x, TOP - 4, w, top - (TOP - 4), true);
  if (bottomOf(game) + 4 - bottom > 14) part(game, x, bottom, w, bottomOf(game) + 4 - bottom, false);
  return w;
}

function block(game: Game, x: number, gap: number): number {
  const w = Math.round(44 + 60 * random(game));
  const h = Math.round(36 + 46 * random(game));
  const above = game.lane - gap / 2 - TOP;
  const below = bottomOf(game) - (game.lane + gap / 2);
  const placeBelow = random(game) < (below > above ? 0.75 : 0.25);
  let y = placeBelow ? game.lane + gap / 2 : game.lane - gap / 2 - h;
  y = clamp(y, TOP + 4, bottomOf(game) - 4 - h);
  const height = Math.min(h, bottomOf(game) - 4 - y);
  if (height > 14) part(game, x, y, w, height, !placeBelow);
  return w;
}

function clips(game: Game, x: number, gap: number): number {
  const count = random(game) < 0.5 ? 2 : 3;
  const spacing = Math.round(130 - 30 * difficultyAt(game.time));
  let fromTop = random(game) < 0.5;
  const [lo, hi] = laneLimits(game, gap);
  for (let i = 0; i < count; i += 1) {
    // A clip from the top leaves its gap near the bottom, and the other way round.
    const wanted = fromTop ? hi - 18 * random(game) : lo + 18 * random(game);
    const r = reach(game, i === 0 ? game.lastSpacing : spacing);
    game.lane = clamp(clamp(wanted, game.lane - r, game.lane + r), lo, hi);
    const cx = x + i * spacing;
    if (fromTop) {
      const h = game.lane - gap / 2 - TOP;
      if (h > 16) part(game, cx, TOP, 22, h, true, 'clip');
    } else {
      const y = game.lane + gap / 2;
      if (bottomOf(game) - y > 16) part(game, cx, y, 22, bottomOf(game) - y, false, 'clip');
    }
    fromTop = !fromTop;
  }
  return (count - 1) * spacing + 22;
}

function blobs(game: Game, x: number, gap: number): number {
  const count = 3 + Math.floor(random(game) * 3);
  const from = game.lane;
  const to = moveLane(game, gap, 150);
  for (let i = 0; i < count; i += 1) {
    const r = 7 + Math.round(random(game) * 6);
    const along = (i + random(game)) / count;
    const lane = from + (to - from) * along;
    const roomAbove = Math.max(0, lane - gap / 2 - TOP - 2 * r);
    const roomBelow = Math.max(0, bottomOf(game) - (lane + gap / 2) - 2 * r);
    if (roomAbove + roomBelow <= 0) continue;
    const above = random(game) < roomAbove / (roomAbove + roomBelow);
    const y = above ? TOP + random(game) * roomAbove : lane + gap / 2 + random(game) * roomBelow;
    part(game, x + along * 150 - r, y, 2 * r, 2 * r, above, 'blob');
  }
  return 150;
}

function spawnAhead(game: Game): void {
  while (game.nozzleX + game.spawnAt - game.distance < game.width + 60) {
    const difficulty = difficultyAt(game.time);
    const gap = gapAt(game.time);
    const spacing = Math.round(250 - 100 * difficulty + 90 * random(game));
    const x = game.nozzleX + game.spawnAt - game.distance;
    const pick = game.patterns < 3 ? 0 : random(game);
    let width: number;
    if (pick < 0.38) {
      game.lane = moveLane(game, gap, game.lastSpacing);
      width = gate(game, x, gap);
    } else if (pick < 0.62) {
      game.lane = moveLane(game, gap, game.lastSpacing);
      width = block(game, x, gap);
    } else if (pick < 0.82) width = clips(game, x, gap);
    else width = blobs(game, x, gap);
    game.patterns += 1;
    game.sinceSpool += 1;
    if (game.sinceSpool >= 2 && random(game) < 0.55 + 0.2 * (game.sinceSpool - 2)) {
      const [lo, hi] = laneLimits(game, 40);
      const r = Math.min(reach(game, spacing / 2), 70);
      const y = clamp(game.lane + (random(game) * 2 - 1) * r, lo, hi);
      game.spools.push({ x: x + width + spacing / 2, y, taken: false });
      game.sinceSpool = 0;
    }
    game.lastSpacing = spacing;
    game.spawnAt += width + spacing;
  }
}

export function newGame(width: number, height: number, seed: number): Game {
  const nozzleX = clamp(Math.round(0.26 * width), 70, 170);
  const middle = (TOP + height - BOTTOM_MARGIN) / 2;
  const game: Game = {
    width,
    height,
    nozzleX,
    phase: 'idle',
    time: 0,
    distance: 0,
    speed: 150,
    y: middle,
    vy: 0,
    aim: null,
    keyDir: 0,
    filament: 1,
    bonus: 0,
    combo: 0,
    lastNearAt: -Infinity,
    obstacles: [],
    spools: [],
    trail: [],
    sparks: [],
    floaters: [],
    spawnAt: 0,
    lane: middle,
    patterns: 0,
    sinceSpool: 0,
    lastSpacing: 200,
    end: null,
    overFor: 0,
    shake: 0,
    seed,
    newBest: false,
  };
  for (let x = -8; x <= nozzleX; x += 6) {
    const s = (nozzleX - x) / 46;
    game.trail.push({ x, y: middle + Math.sin(s) * 16 * Math.min(1, s / 2) });
  }
  const first = nozzleX + 170;
  gate(game, first, 112);
  game.patterns = 1;
  game.sinceSpool = 1;
  game.spawnAt = 170 + 200;
  return game;
}

/** Signed distance from the nozzle centre to an obstacle, minus the nozzle radius. */
function gapTo(game: Game, o: Obstacle): number {
  if (o.kind === 'blob') return Math.hypot(game.nozzleX - (o.x + o.w / 2), game.y - (o.y + o.h / 2)) - o.w / 2 - NOZZLE_R;
  const dx = Math.max(o.x - game.nozzleX, 0, game.nozzleX - (o.x + o.w));
  const dy = Math.max(o.y - game.y, 0, game.y - (o.y + o.h));
  const outside = Math.hypot(dx, dy);
  const inside = Math.min(game.nozzleX - o.x, o.x + o.w - game.nozzleX, game.y - o.y, o.y + o.h - game.y);
  return (outside > 0 ? outside : -inside) - NOZZLE_R;
}

function burst(game: Game, count: number, maxSpeed: number, hot: boolean): void {
  for (let i = 0; i < count; i += 1) {
    const angle = random(game) * Math.PI * 2;
    const speed = maxSpeed * (0.3 + 0.7 * random(game));
    game.sparks.push({ x: game.nozzleX, y: game.y, vx: Math.cos(angle) * speed, vy: Math.sin(angle) * speed, age: 0, life: 0.35 + 0.45 * random(game), hot });
  }
}

function finish(game: Game, end: EndKind, best: { value: number; save: (score: number) => void }): void {
  game.phase = 'over';
  game.end = end;
  game.overFor = 0;
  game.keyDir = 0;
  game.vy = 0;
  if (end !== 'runout') {
    game.shake = 1;
    burst(game, 26, 260, true);
  }
  const total = score(game);
  if (total > best.value) {
    best.value = total;
    best.save(total);
    game.newBest = true;
  }
}

export interface Best {
  value: number;
  save: (score: number) => void;
}

function age(game: Game, dt: number): void {
  for (const s of game.sparks) {
    s.age += dt;
    s.x += s.vx * dt;
    s.y += s.vy * dt;
    s.vx *= Math.max(0, 1 - 3 * dt);
    s.vy *= Math.max(0, 1 - 3 * dt);
  }
  game.sparks = game.sparks.filter((s) => s.age < s.life);
  for (const f of game.floaters) {
    f.age += dt;
    f.y -= 22 * dt;
  }
  game.floaters = game.floaters.filter((f) => f.age < 1.1);
  game.shake = Math.max(0, game.shake - 3.2 * dt);
  if (game.phase === 'over') game.overFor += dt;
}

/** One fixed step of `dt` seconds. */
export function step(game: Game, dt: number, best: Best): void {
  age(game, dt);
  if (game.phase !== 'running') return;
  game.time += dt;
  game.speed = speedAt(game.time);
  const travel = game.speed * dt;
  game.distance += travel;

  if (game.keyDir !== 0) {
    const target = game.keyDir * MAX_VY;
    game.vy += clamp(target - game.vy, -KEY_ACCEL * dt, KEY_ACCEL * dt);
  } else if (game.aim !== null) {
    game.vy += (clamp((game.aim - game.y) * 14, -MAX_VY, MAX_VY) - game.vy) * Math.min(1, 22 * dt);
  } else game.vy *= 1 - 12 * dt;
  game.y += game.vy * dt;
  const [lo, hi] = [TOP + NOZZLE_R, bottomOf(game) - NOZZLE_R];
  if (game.y <= lo || game.y >= hi) {
    game.y = clamp(game.y, lo, hi);
    game.vy = 0;
  }

  for (const o of game.obstacles) o.x -= travel;
  for (const s of game.spools) s.x -= travel;
  for (const p of game.trail) p.x -= travel;
  const last = game.trail[game.trail.length - 1];
  if (!last || game.nozzleX - last.x >= 3) game.trail.push({ x: game.nozzleX, y: game.y });
  else last.y = game.y;
  game.trail = game.trail.filter((p) => p.x >= -6);
  game.obstacles = game.obstacles.filter((o) => o.x + o.w >= -24);
  game.spools = game.spools.filter((s) => !s.taken || s.x >= game.nozzleX - 40);

  spawnAhead(game);
  for (const o of game.obstacles) {
    if (o.x - game.nozzleX > 60 || game.nozzleX - (o.x + o.w) > 60) continue;
    const clearance = gapTo(game, o);
    if (clearance <= 0) return finish(game, o.kind, best);
    if (game.nozzleX >= o.x - NEAR_CLEARANCE && game.nozzleX <= o.x + o.w + NEAR_CLEARANCE) o.clearance = Math.min(o.clearance, clearance);
    if (!o.judged && o.x + o.w < game.nozzleX - 6) {
      o.judged = true;
      if (o.clearance <= NEAR_CLEARANCE) {
        game.combo = game.time - game.lastNearAt <= NEAR_WINDOW_S ? Math.min(5, game.combo + 1) : 1;
        game.lastNearAt = game.time;
        const gained = 20 * game.combo;
        game.bonus += gained;
        game.floaters.push({ x: game.nozzleX, y: game.y - 12, kind: 'near', value: gained, age: 0 });
      }
    }
  }
  for (const s of game.spools) {
    if (s.taken || Math.hypot(s.x - game.nozzleX, s.y - game.y) > 10 + NOZZLE_R + 2) continue;
    s.taken = true;
    const before = game.filament;
    game.filament = Math.min(1, game.filament + SPOOL_GAIN);
    game.floaters.push({ x: s.x, y: s.y, kind: 'spool', value: Math.round((game.filament - before) * 100), age: 0 });
    burst(game, 14, 160, false);
  }
  game.filament -= travel / FILAMENT_PX;
  if (game.filament <= 0) {
    game.filament = 0;
    finish(game, 'runout', best);
  }
}

/** Advances by a frame's time in fixed steps, at most 0.1 s. */
export function advance(game: Game, frameSeconds: number, best: Best): void {
  let left = Math.min(frameSeconds, MAX_FRAME_S);
  while (left > 1e-9) {
    const dt = Math.min(STEP_S, left);
    step(game, dt, best);
    left -= dt;
  }
}

export const canRestart = (game: Game) => game.phase === 'over' && game.overFor >= RESTART_LOCK_S;

/** Space, Enter or a press: start, resume, or a new game once the restart lock passed. */
export function press(game: Game, seed: () => number): Game {
  if (game.phase === 'idle' || game.phase === 'paused') {
    game.phase = 'running';
    return game;
  }
  if (!canRestart(game)) return game;
  const next = newGame(game.width, game.height, seed());
  next.aim = game.aim;
  next.phase = 'running';
  return next;
}

/** Losing focus or the page going hidden pauses a running game. */
export function pause(game: Game): void {
  if (game.phase === 'running') game.phase = 'paused';
}

/** Follows a new width: the running game shifts so the nozzle moves to its new x. */
export function resize(game: Game, width: number): void {
  const nozzleX = clamp(Math.round(0.26 * width), 70, 170);
  const shift = nozzleX - game.nozzleX;
  for (const item of [...game.obstacles, ...game.spools, ...game.trail, ...game.sparks, ...game.floaters]) item.x += shift;
  game.width = width;
  game.nozzleX = nozzleX;
  game.y = clamp(game.y, TOP + NOZZLE_R, bottomOf(game) - NOZZLE_R);
}
