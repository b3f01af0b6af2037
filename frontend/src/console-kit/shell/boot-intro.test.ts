import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { useConsoleInput } from '../input';
import * as sounds from '../../ui/sounds';
import { useConsolePreferences } from '../console-preferences';
import ConsoleBootIntro from './ConsoleBootIntro.vue';
import ConsoleBootLogo from './ConsoleBootLogo.vue';

function animationEnd(target: Element, animationName: string): Event {
  const event = new Event('animationend', { bubbles: true });
  Object.defineProperty(event, 'animationName', { value: animationName });
  target.dispatchEvent(event);
  return event;
}

describe('the boot intro', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.useFakeTimers();
    vi.spyOn(sounds, 'playBootChime').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function start() {
    const input = useConsoleInput();
    const suspend = vi.spyOn(input, 'suspend');
    const resume = vi.spyOn(input, 'resume');
    const wrapper = mount(ConsoleBootIntro, {
      attachTo: document.body,
      global: { plugins: [i18n] },
    });
    return { wrapper, suspend, resume };
  }

  it('holds input and plays the chime on mount', () => {
    const { wrapper, suspend, resume } = start();
    expect(suspend).toHaveBeenCalledWith('boot-intro');
    expect(resume).not.toHaveBeenCalled();
    expect(sounds.playBootChime).toHaveBeenCalledTimes(1);
    wrapper.unmount();
  });

  it.each<[string, (root: Element) => void, boolean]>([
    ['its own fade-out ends it', (root) => animationEnd(root, 'c-boot-out'), true],
    [
      'a scoped fade-out name ends it',
      (root) => animationEnd(root, 'c-boot-out-fade-1a2b3c'),
      true,
    ],
    ['another animation of its own does not', (root) => animationEnd(root, 'c-boot-part'), false],
    [
      'a fade-out of an element inside does not',
      (root) => animationEnd(root.querySelector('[data-boot-logo]') as Element, 'c-boot-out'),
      false,
    ],
    ['4499 ms do not', () => vi.advanceTimersByTime(4499), false],
    ['4500 ms do', () => vi.advanceTimersByTime(4500), true],
  ])('%s', (_, act, ends) => {
    const { wrapper, resume } = start();
    act(wrapper.element as Element);
    expect(wrapper.emitted('done')?.length ?? 0).toBe(ends ? 1 : 0);
    expect(resume.mock.calls.length).toBe(ends ? 1 : 0);
    wrapper.unmount();
  });

  it('ends once, whatever comes after', () => {
    const { wrapper, resume } = start();
    animationEnd(wrapper.element as Element, 'c-boot-out');
    animationEnd(wrapper.element as Element, 'c-boot-out');
    vi.advanceTimersByTime(5000);
    expect(wrapper.emitted('done')).toHaveLength(1);
    wrapper.unmount();
    expect(resume).toHaveBeenCalledTimes(1);
    expect(resume).toHaveBeenCalledWith('boot-intro');
  });

  it('gives input back when it goes away early', () => {
    const { wrapper, resume } = start();
    wrapper.unmount();
    expect(resume).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(5000);
    expect(resume).toHaveBeenCalledTimes(1);
  });

  it('plays a plain fade and a still logo with reduced motion', () => {
    useConsolePreferences().reducedMotion = true;
    const { wrapper } = start();
    expect(wrapper.classes()).toContain('c-boot--reduced');
    expect(wrapper.get('[data-boot-logo]').attributes('data-animate')).toBe('false');
    wrapper.unmount();
  });
});

describe('the boot logo', () => {
  it('draws six letters, three bars and a ball, each with its place in the entrance', () => {
    const wrapper = mount(ConsoleBootLogo, { global: { plugins: [i18n] } });
    const parts = wrapper.findAll('[data-part]');
    expect(parts.map((p) => p.attributes('data-part'))).toEqual([
      'bar',
      'bar',
      'bar',
      'ball',
      ...Array<string>(6).fill('letter'),
    ]);
    expect(parts.map((p) => p.attributes('style'))).toEqual(
      parts.map((_, i) => `--i: ${String(i)};`),
    );
  });

  it('stands still when told', () => {
    const wrapper = mount(ConsoleBootLogo, {
      props: { animate: false },
      global: { plugins: [i18n] },
    });
    expect(wrapper.classes()).toContain('is-static');
  });
});
