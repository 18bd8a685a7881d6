import { describe, expect, it } from 'vitest';
import type { Webcam } from '../../services/printers/moonraker/klipperObjects';
import {
  allowedSteps,
  asTransportPreference,
  cameraFormError,
  cappedStep,
  emptyCameraForm,
  firstAttemptOrder,
  FRESH_JUDGE,
  homingNeedsConfirm,
  judgeSample,
  judgeZUnlock,
  ladderFromStreams,
  parseBuiltinView,
  stageAspect,
  transportOrder,
  unlockHeight,
  webcamOfForm,
  type Ladder,
  type LadderJudge,
  type PlaybackSample,
} from './stageRules';

describe('transport order and preference', () => {
  it.each([
    ['192.168.1.20', null, ['webrtc', 'mse', 'mjpeg']],
    ['192.168.1.20', 'mse', ['mse', 'mjpeg']],
    ['100.64.0.7', null, ['mse', 'mjpeg']],
    ['100.127.255.1', 'webrtc', ['mse', 'mjpeg']],
    ['100.128.0.1', null, ['webrtc', 'mse', 'mjpeg']],
    ['printer.local', 'webrtc', ['webrtc', 'mse', 'mjpeg']],
  ] as const)('%s with preference %s', (host, preference, order) => {
    expect(firstAttemptOrder(transportOrder(host), preference)).toEqual(order);
  });

  it.each([
    ['webrtc', 'webrtc'],
    ['mse', 'mse'],
    ['mjpeg', null],
    ['hls', null],
    [null, null],
  ])('stored %s reads as %s', (raw, preference) => expect(asTransportPreference(raw)).toBe(preference));
});

describe('quality ladder', () => {
  const sample = (fps: number, extra: Partial<PlaybackSample> = {}): PlaybackSample => ({
    elapsedMs: 1000,
    receivedData: true,
    frames: fps,
    droppedFrames: 0,
    queueDepth: 0,
    catchups: 0,
    hidden: false,
    ...extra,
  });

  it('reads the ladder from the stream list', () => {
    expect(ladderFromStreams({ camera1: {}, camera1_remote_low: {}, camera1_remote_medium: {}, camera1_remote_high: {} })).toEqual({
      rungs: ['camera1_remote_low', 'camera1_remote_medium', 'camera1_remote_high'],
      index: 1,
    });
    expect(ladderFromStreams({ camera1_remote_low: {}, camera1_remote_medium: {} })?.index).toBe(1);
    expect(ladderFromStreams({ camera1_remote_medium: {}, camera1_remote_high: {} })).toBeNull();
    expect(ladderFromStreams(null)).toBeNull();
  });

  it.each([
    ['no data', sample(20, { receivedData: false })],
    ['a full queue', sample(20, { queueDepth: 8 })],
    ['a catch-up', sample(20, { catchups: 1 })],
    ['over 10 % dropped', sample(20, { droppedFrames: 3 })],
    ['under 8 fps', sample(6)],
  ])('two samples with %s step down', (_name, bad) => {
    const ladder: Ladder = { rungs: ['low', 'medium', 'high'], index: 1 };
    const first = judgeSample(FRESH_JUDGE, ladder, bad, 0);
    expect(first.step).toBe(0);
    const second = judgeSample(first.judge, ladder, bad, 1000);
    expect(second.step).toBe(-1);
    expect(second.judge.coolUntil).toBe(121_000);
    expect(judgeSample(second.judge, { ...ladder, index: 0 }, bad, 2000).step).toBe(0);
    expect(judgeSample(judgeSample(FRESH_JUDGE, { ...ladder, index: 0 }, bad, 0).judge, { ...ladder, index: 0 }, bad, 1000).step).toBe(0);
  });

  it('ignores short, long and hidden samples and resets the counters', () => {
    const ladder: Ladder = { rungs: ['low', 'medium'], index: 1 };
    const once = judgeSample(FRESH_JUDGE, ladder, sample(6), 0).judge;
    for (const skipped of [sample(6, { elapsedMs: 400 }), sample(6, { elapsedMs: 2600 }), sample(6, { hidden: true })]) {
      const after = judgeSample(once, ladder, skipped, 500);
      expect(after).toEqual({ step: 0, judge: { ...once, badInRow: 0, goodMs: 0 } });
    }
  });

  it('steps up after 30 s of good samples past the cool-down', () => {
    const ladder: Ladder = { rungs: ['low', 'medium'], index: 0 };
    let judge: LadderJudge = { badInRow: 0, goodMs: 0, coolUntil: 120_000 };
    const steps: number[] = [];
    for (let second = 1; second <= 150; second += 1) {
      const judged = judgeSample(judge, ladder, sample(second % 2 ? 12 : 9), second * 1000);
      judge = judged.judge;
      if (judged.step) steps.push(second);
    }
    // 9 fps samples are not bad but add no time: 30 s of 12 fps need 60 samples, the first past 120 s.
    expect(steps).toEqual([120]);
  });
});

describe('picture and view', () => {
  it.each([
    [{ width: 640, height: 480 }, 0, 4 / 3],
    [{ width: 640, height: 480 }, 90, 3 / 4],
    [null, 0, 16 / 9],
    [{ width: 0, height: 0 }, 270, 9 / 16],
  ])('aspect of %o at %i°', (media, rotation, aspect) => expect(stageAspect(media, rotation)).toBeCloseTo(aspect));

  it.each([
    [null, { flipHorizontal: false, flipVertical: false, rotation: 0, fit: 'contain' }],
    ['not json', { flipHorizontal: false, flipVertical: false, rotation: 0, fit: 'contain' }],
    ['{"flipHorizontal":true,"rotation":90,"fit":"cover"}', { flipHorizontal: true, flipVertical: false, rotation: 90, fit: 'cover' }],
    ['{"rotation":45,"fit":"stretch","flipVertical":1}', { flipHorizontal: false, flipVertical: false, rotation: 0, fit: 'contain' }],
  ])('stored view %s', (raw, view) => expect(parseBuiltinView(raw)).toEqual(view));
});

describe('camera dialog', () => {
  const form = (extra: Partial<ReturnType<typeof emptyCameraForm>>) => ({ ...emptyCameraForm(), ...extra });
  it.each([
    ['empty name', form({ name: '  ', streamUrl: '/s' }), false, 'webcam.nameRequired'],
    ['taken name', form({ name: ' Chamber ', streamUrl: '/s' }), false, 'webcam.nameTaken'],
    ['editing keeps its name', form({ name: 'Chamber', streamUrl: '/s' }), true, null],
    ['no URL', form({ name: 'Door', streamUrl: ' ', snapshotUrl: '' }), false, 'webcam.urlRequired'],
    ['snapshot only', form({ name: 'Door', snapshotUrl: '/snap' }), false, null],
  ])('%s', (_name, value, editing, error) => expect(cameraFormError(value, ['Chamber'], editing)).toBe(error));

  it('saves the trimmed name and turns a non-number rate into 0', () => {
    const saved = webcamOfForm(form({ name: ' Door ', streamUrl: ' /webcam/stream ', targetFps: 'fast', rotation: 90 }), null);
    expect(saved).toMatchObject({ name: 'Door', streamUrl: '/webcam/stream', targetFps: 0, rotation: 90, location: 'printer', aspectRatio: '4:3', enabled: true });
    const base = { name: 'Door', location: 'shelf', aspectRatio: '16:9', enabled: false } as Webcam;
    expect(webcamOfForm(form({ name: 'Door', streamUrl: '/s', targetFps: '30' }), base)).toMatchObject({ location: 'shelf', aspectRatio: '16:9', enabled: false, targetFps: 30 });
  });
});

describe('Z unlock', () => {
  const help = { result: { G28: 'Home', SET_KINEMATIC_POSITION: 'Force a position' } };
  const limits = (min: unknown, max: unknown) => ({ result: { status: { toolhead: { axis_minimum: [0, 0, min, 0], axis_maximum: [300, 300, max, 0] } } } });
  it.each([
    ['ready', help, limits(-2, 250), { state: 'ready', zMin: -2, zMax: 250 }],
    ['no force_move', { result: { G28: 'Home' } }, limits(0, 250), { state: 'unsupported' }],
    ['help failed', null, limits(0, 250), { state: 'noLimits' }],
    ['limits failed', help, null, { state: 'noLimits' }],
    ['empty range', help, limits(100, 100), { state: 'noLimits' }],
    ['missing Z', help, { result: { status: { toolhead: { axis_minimum: [0, 0], axis_maximum: [1, 1] } } } }, { state: 'noLimits' }],
    ['hostile values', help, limits('0', null), { state: 'noLimits' }],
  ])('%s', (_name, helpAnswer, limitsAnswer, check) => expect(judgeZUnlock(helpAnswer, limitsAnswer)).toEqual(check));

  it('tells the height of the moving part and limits the steps', () => {
    expect(unlockHeight({ zMin: -2, zMax: 250 }, 'bed')).toBe(250);
    expect(unlockHeight({ zMin: -2, zMax: 250 }, 'toolhead')).toBe(-2);
    expect(allowedSteps(true)).toEqual([0.1, 1, 10]);
    expect(allowedSteps(false)).toEqual([0.1, 1, 10, 50]);
    expect(cappedStep(50, true)).toBe(10);
    expect(cappedStep(1, true)).toBe(1);
    expect(cappedStep(50, false)).toBe(50);
  });

  it.each([
    [['x', 'y'], false, false],
    [['z'], false, true],
    [[], false, true],
    [[], true, false],
  ])('homing %o with Z homed %s asks first: %s', (axes, zHomed, asks) => expect(homingNeedsConfirm(axes, zHomed)).toBe(asks));
});
