import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  playBootChime,
  playSound,
  resumeAudio,
  setAudioContextFactoryForTests,
  setSoundsEnabled,
  type ConsoleSound,
} from './sounds';

type Call = [string, ...number[]];

// Records the automation of every node, times relative to the context's clock.
class RecordingParam {
  readonly calls: Call[] = [];
  setValueAtTime(value: number, time: number) {
    this.calls.push(['set', value, time]);
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.calls.push(['linear', value, time]);
  }
  exponentialRampToValueAtTime(value: number, time: number) {
    this.calls.push(['exponential', value, time]);
  }
}

class RecordingContext {
  state: AudioContextState = 'suspended';
  currentTime = 10;
  resumed = 0;
  readonly destination = {};
  readonly voices: {
    type: string;
    frequency: RecordingParam;
    gain: RecordingParam;
    start: number;
    stop: number;
    disconnected: number;
    onended: (() => void) | null;
  }[] = [];
  suspended = 0;
  // As in a browser, the state changes once the request is carried out, in order.
  private changes = Promise.resolve();
  private change(next: AudioContextState) {
    this.changes = this.changes.then(() => {
      this.state = next;
    });
    return this.changes;
  }
  resume() {
    this.resumed += 1;
    return this.change('running');
  }
  suspend() {
    this.suspended += 1;
    return this.change('suspended');
  }
  createOscillator() {
    const voice = {
      type: '',
      frequency: new RecordingParam(),
      gain: new RecordingParam(),
      start: NaN,
      stop: NaN,
      disconnected: 0,
      onended: null as (() => void) | null,
    };
    this.voices.push(voice);
    return {
      set type(value: string) {
        voice.type = value;
      },
      frequency: voice.frequency,
      connect: () => undefined,
      disconnect: () => {
        voice.disconnected += 1;
      },
      start: (t: number) => {
        voice.start = t;
      },
      stop: (t: number) => {
        voice.stop = t;
      },
      set onended(callback: () => void) {
        voice.onended = callback;
      },
    };
  }
  createGain() {
    const voice = this.voices[this.voices.length - 1];
    return {
      gain: voice?.gain ?? new RecordingParam(),
      connect: () => undefined,
      disconnect: () => {
        if (voice) voice.disconnected += 1;
      },
    };
  }
}

let ctx: RecordingContext;
let created = 0;

beforeEach(() => {
  created = 0;
  ctx = new RecordingContext();
  setAudioContextFactoryForTests(() => {
    created += 1;
    return ctx as unknown as AudioContext;
  });
  setSoundsEnabled(true);
});

afterEach(() => {
  setAudioContextFactoryForTests(null);
  setSoundsEnabled(true);
});

// Lets the context carry out its queued state changes.
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

const round = (n: number) => Math.round(n * 1e6) / 1e6;

// [f0, f1, duration ms, peak, wave, delay ms, attack ms] per voice.
function summary() {
  return ctx.voices.map((v) => {
    const [, f0, start] = v.frequency.calls[0] ?? [];
    const [, f1, end] = v.frequency.calls[1] ?? [];
    const [, peak, attackAt] = v.gain.calls[1] ?? [];
    return [
      f0,
      f1,
      round(((end ?? 0) - (start ?? 0)) * 1000),
      peak,
      v.type,
      round(((start ?? 0) - 10) * 1000),
      round(((attackAt ?? 0) - (start ?? 0)) * 1000),
    ];
  });
}

describe('console sounds', () => {
  it.each<[ConsoleSound, (string | number)[][]]>([
    ['move', [[880, 880, 35, 0.12, 'sine', 0, 3]]],
    ['select', [[660, 990, 90, 0.2, 'sine', 0, 3]]],
    ['back', [[660, 440, 90, 0.2, 'sine', 0, 3]]],
    ['refusal', [[160, 140, 60, 0.15, 'triangle', 0, 3]]],
    ['error', [[220, 180, 140, 0.2, 'triangle', 0, 3]]],
    ['tab', [[740, 1040, 60, 0.14, 'sine', 0, 3]]],
    ['open', [[520, 780, 110, 0.15, 'sine', 0, 3]]],
    ['close', [[780, 520, 110, 0.15, 'sine', 0, 3]]],
    [
      'notify',
      [
        [990, 1320, 80, 0.15, 'sine', 0, 3],
        [1320, 1320, 90, 0.12, 'sine', 90, 3],
      ],
    ],
    ['tick', [[1200, 1200, 30, 0.12, 'square', 0, 3]]],
  ])('plays %s with its voices', (sound, voices) => {
    playSound(sound);
    expect(summary()).toEqual(voices);
  });

  it('shapes a voice: gain from 0 up to the peak, then down to 0.0001; stops 20 ms late', () => {
    playSound('select');
    const [voice] = ctx.voices;
    expect(
      voice?.gain.calls.map(([kind, value, time]) => [kind, value, round((time ?? 0) - 10)]),
    ).toEqual([
      ['set', 0, 0],
      ['linear', 0.2, 0.003],
      ['exponential', 0.0001, 0.09],
    ]);
    expect(round((voice?.stop ?? 0) - 10)).toBe(0.11);
    voice?.onended?.();
    expect(voice?.disconnected).toBe(2);
  });

  it('plays the boot chime in five steps and resumes the context itself', () => {
    playBootChime();
    expect(ctx.resumed).toBe(1);
    expect(summary()).toEqual([
      [110, 220, 600, 0.1, 'triangle', 0, 250],
      ...[523.25, 587.33, 659.25, 783.99, 880, 1046.5].map((f, i) => [
        f,
        f,
        220,
        0.09,
        'sine',
        250 + 110 * i,
        6,
      ]),
      [300, 1400, 380, 0.06, 'triangle', 1000, 30],
      ...[261.63, 523.25, 659.25, 783.99].map((f) => [f, f, 1300, 0.07, 'sine', 1550, 40]),
      [2093, 2093, 1000, 0.025, 'sine', 1600, 60],
    ]);
  });

  it('creates nothing while sounds are off, and plays again once they are on', () => {
    setSoundsEnabled(false);
    playSound('move');
    playBootChime();
    expect(created).toBe(0);
    setSoundsEnabled(true);
    playSound('move');
    expect(created).toBe(1);
    expect(ctx.voices).toHaveLength(1);
  });

  it('resumes only a context that exists, once a sound has made it', () => {
    resumeAudio();
    expect(created).toBe(0);
    playSound('tick');
    resumeAudio();
    expect(ctx.resumed).toBe(1);
  });

  it('runs the context only while a voice sounds', async () => {
    playSound('notify');
    await settled();
    expect(ctx.state).toBe('running');
    const [first, second] = ctx.voices;
    first?.onended?.();
    await settled();
    expect(ctx.suspended).toBe(0);
    second?.onended?.();
    await settled();
    expect(ctx.suspended).toBe(1);
    expect(ctx.state).toBe('suspended');
    playSound('tick');
    await settled();
    expect(ctx.resumed).toBe(2);
    expect(ctx.state).toBe('running');
  });

  it('resumes for a sound played while the suspension is still under way', async () => {
    playSound('move');
    await settled();
    ctx.voices[0]?.onended?.();
    // Asked for, not yet done: the context still says running.
    expect(ctx.state).toBe('running');
    playSound('tick');
    await settled();
    expect(ctx.state).toBe('running');
    ctx.voices[1]?.onended?.();
    await settled();
    expect(ctx.state).toBe('suspended');
  });

  it('lets a gesture start the context and puts it back to rest with nothing to play', async () => {
    playSound('move');
    ctx.voices[0]?.onended?.();
    await settled();
    expect(ctx.state).toBe('suspended');
    resumeAudio();
    await settled();
    expect(ctx.resumed).toBe(2);
    expect(ctx.state).toBe('suspended');
  });

  it('never throws when there is no audio output or a node fails', () => {
    setAudioContextFactoryForTests(() => {
      throw new Error('no device');
    });
    expect(() => {
      playSound('move');
      playBootChime();
      resumeAudio();
    }).not.toThrow();
    setAudioContextFactoryForTests(() => {
      const broken = new RecordingContext();
      broken.createOscillator = () => {
        throw new Error('closed');
      };
      return broken as unknown as AudioContext;
    });
    expect(() => {
      playSound('select');
    }).not.toThrow();
  });
});
