import { beforeEach, describe, expect, it, vi } from 'vitest';

type Played = 'refused' | 'played';

// The media element's play() as the engine answers it: refused without a user gesture.
function answerPlays(answers: Played[]) {
  const elements: HTMLMediaElement[] = [];
  const sources: (string | null)[] = [];
  vi.spyOn(HTMLMediaElement.prototype, 'paused', 'get').mockImplementation(function (
    this: HTMLMediaElement,
  ) {
    return this.dataset.playing !== 'yes';
  });
  const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (
    this: HTMLMediaElement,
  ) {
    elements.push(this);
    sources.push(this.getAttribute('src'));
    const answer = answers.shift() ?? 'refused';
    if (answer === 'refused')
      return Promise.reject(new DOMException('no gesture', 'NotAllowedError'));
    this.dataset.playing = 'yes';
    return Promise.resolve();
  });
  return { elements, sources, load };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

// Chimes one after the other, each once the engine has answered its play().
async function chime(answers: Played[]) {
  const plays = answerPlays([...answers]);
  const { playNotificationSound } = await import('./toasts');
  for (let i = 0; i < answers.length; i += 1) {
    playNotificationSound();
    await settled();
  }
  return plays;
}

describe('the notification chime', () => {
  beforeEach(() => {
    vi.resetModules();
  });

  it('lets go of its source when the page may not play it yet', async () => {
    const plays = await chime(['refused']);
    expect(plays.sources[0]).toMatch(/^data:audio\/wav;base64,/);
    expect(plays.elements[0]?.getAttribute('src')).toBeNull();
    expect(plays.load).toHaveBeenCalledTimes(1);
  });

  it('plays the same chime once playing is allowed', async () => {
    const plays = await chime(['refused', 'played']);
    expect(plays.elements[1]).toBe(plays.elements[0]);
    expect(plays.sources[1]).toBe(plays.sources[0]);
    expect(plays.elements[1]?.getAttribute('src')).toBe(plays.sources[0]);
  });

  it('keeps the source of a chime that sounded for the next one', async () => {
    const plays = await chime(['played', 'played']);
    expect(plays.sources[1]).toBe(plays.sources[0]);
    expect(plays.load).not.toHaveBeenCalled();
  });
});
