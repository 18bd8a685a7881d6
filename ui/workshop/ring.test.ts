import { describe, expect, it } from 'vitest';
import { actionItems, type ActionContext, type ActionItem } from './actions';
import { bubbleAngles, levelEntries, normalise, peekPlace, ringCentre, ringRadius, ringSlots, searchActions, searchCandidates, zoomedPeek } from './ring';

const base: ActionContext = {
  state: 'printing',
  fromQueue: false,
  production: false,
  productionUnknown: false,
  canFix: false,
  canPair: true,
  remoteAccess: 'open',
  participating: false,
  queues: [],
  hasFile: false,
  hasCancelledFile: false,
  holdsRepeat: false,
};
const RU: Record<string, string> = {
  'workshop.actions.pause': 'Пауза',
  'workshop.actions.cancel': 'Отмена',
  'workshop.actions.recancel': 'Отменить и заново',
  'workshop.actions.zOffset': 'Смещение Z',
  'workshop.actions.zUp': '+0,05 мм',
  'workshop.actions.zDown': '−0,05 мм',
  'workshop.dock.open': 'Открыть',
  'workshop.actions.more': 'Ещё',
  'workshop.actions.diagnostics': 'Диагностика',
  'workshop.actions.rename': 'Переименовать',
  'printers.delete': 'Удалить',
  'printerModel.label': 'Модель',
  'workshop.actions.resume': 'Продолжить',
};
const ALIASES: Record<string, string> = { pause: 'стоп остановить', cancel: 'стоп прервать остановить', rename: 'имя название назвать', zOffset: 'z смещение высота сопло стол' };
const labelOf = (item: ActionItem) => item.label ?? RU[item.labelKey] ?? item.labelKey;
const search = (ctx: Partial<ActionContext>, query: string, limit = 8) =>
  searchActions(searchCandidates(actionItems({ ...base, ...ctx }), labelOf), query, (id) => ALIASES[id] ?? '', limit).map((c) => c.item.id);

describe('ring placement', () => {
  it.each([
    [1, 138],
    [5, 138],
    [8, 180.4],
  ])('%d slots give a radius of about %d px', (slots, radius) => {
    expect(ringRadius(100, slots, 2000)).toBeCloseTo(radius, 0);
  });

  it('grows with the printer, caps at 214 and fits the usable width', () => {
    expect(ringRadius(200, 3, 2000)).toBeCloseTo(164, 9);
    expect(ringRadius(400, 3, 2000)).toBe(214);
    expect(ringRadius(400, 3, 400)).toBe(146);
  });

  it('counts slots with the back entry of submenus and puts the back entry in the middle', () => {
    const items = actionItems({ ...base, state: 'paused' });
    expect(ringSlots(items)).toBe(7);
    expect(levelEntries(items[3]!.children!, true).indexOf('back')).toBe(3);
    expect(levelEntries(items, false)).not.toContain('back');
  });

  it('spreads bubbles from 72° to 288°, one alone at 180°', () => {
    expect(bubbleAngles(1)).toEqual([180]);
    expect(bubbleAngles(4)).toEqual([72, 144, 216, 288]);
  });

  it('keeps the centre inside the page', () => {
    expect(ringCentre(10, 10, 1000, 800)).toEqual({ x: 54, y: 120 });
    expect(ringCentre(990, 790, 1000, 800)).toEqual({ x: 946, y: 678 });
  });
});

describe('camera peek placement', () => {
  const page = { width: 1600, height: 900 };
  it.each([
    ['above the ring, centred on the pointer', { centre: { x: 800, y: 500 }, pointer: { x: 820, y: 480 }, printerTop: 380 }, { left: 688, top: 178, flipped: false }],
    ['flipped near the right edge', { centre: { x: 1450, y: 500 }, pointer: { x: 1500, y: 480 }, printerTop: 380 }, { left: 1326, top: 178, flipped: true }],
    ['beside the ring on the right when above has no room', { centre: { x: 800, y: 200 }, pointer: null, printerTop: 100 }, { left: 1024, top: 109, flipped: false }],
    ['beside on the left when the right has no room', { centre: { x: 1300, y: 200 }, pointer: null, printerTop: 100 }, { left: 812, top: 109, flipped: true }],
    [
      'beside, not above, when the notices take the room above',
      { centre: { x: 800, y: 500 }, pointer: { x: 820, y: 480 }, printerTop: 380, clear: 200 },
      { left: 1024, top: 409, flipped: false },
    ],
    ['beside, under the notices', { centre: { x: 800, y: 260 }, pointer: null, printerTop: 160, clear: 200 }, { left: 1024, top: 212, flipped: false }],
    [
      'at the top over the printer when no side has room',
      { centre: { x: 330, y: 360 }, pointer: null, printerTop: 290, clear: 216, radius: 203, width: 652, height: 740 },
      { left: 198, top: 228, flipped: false },
    ],
  ])('%s', (_, input, place) => {
    expect(peekPlace({ radius: 150, ...page, ...input })).toMatchObject(place);
  });

  it('zooms up to 2.4× around the small peek, never under 1.4×', () => {
    const small = peekPlace({ centre: { x: 800, y: 500 }, pointer: null, printerTop: 380, radius: 150, ...page });
    expect(zoomedPeek(small, 1600, 900)).toMatchObject({ width: 264 * 2.4, height: 33 + 149 * 2.4 });
    expect(zoomedPeek(small, 400, 900)).toBeNull();
  });
});

describe('action search', () => {
  it.each<[string, Partial<ActionContext>, string, string[]]>([
    ['"стоп" finds pause and cancel by their aliases', {}, 'стоп', ['pause', 'cancel']],
    ['label prefixes rank first in list order', {}, 'отм', ['recancel', 'cancel']],
    ['a word of the label ranks before a substring', {}, 'заново', ['recancel']],
    ['children match through their parent label', {}, 'смещение', ['zOffset', 'zDown', 'zUp']],
    ['"more" items are searched in place', { state: 'paused' }, 'имя', ['rename']],
    ['every word must match', {}, 'стоп прервать', ['cancel']],
    ['nothing for an empty query', {}, '  ', []],
  ])('%s', (_, ctx, query, ids) => {
    expect(search(ctx, query)).toEqual(ids);
  });

  it('cuts results to the slot count and treats ё as е', () => {
    expect(search({}, 'о', 2)).toHaveLength(2);
    expect(normalise('  ЁЖ  ик ')).toBe('еж ик');
    expect(search({}, 'СТОП')).toEqual(['pause', 'cancel']);
  });
});
