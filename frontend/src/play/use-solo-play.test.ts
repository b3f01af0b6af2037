import { createPinia, setActivePinia } from 'pinia';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import { useConsoleInput } from '../console-kit';
import { useConsoleMode } from '../app-state/console-mode';
import { createFakeShim } from '../native/fake-shim';
import { createAppRouter } from '../router';
import { useAppState } from '../app-state/app-state';
import { useSoloPlay } from './use-solo-play';

describe('the solo controller and the console', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    ['starting', { isSessionStarting: true }],
    ['in play', { isInPlay: true }],
  ])('keeps console input out while a solo game is %s', async (_name, flags) => {
    vi.stubGlobal('__TAVRIX__', createFakeShim());
    const pinia = createPinia();
    setActivePinia(pinia);
    useAppState().isBooted = true;
    useConsoleMode().active = true;
    const router = createAppRouter(pinia, createMemoryHistory());
    await router.push('/console/home');
    const input = useConsoleInput();
    input.start(router);
    const solo = useSoloPlay();
    expect(input.isAccepted()).toBe(true);
    solo.$patch(flags);
    expect(input.isAccepted()).toBe(false);
    solo.$patch({ isSessionStarting: false, isInPlay: false });
    expect(input.isAccepted()).toBe(true);
  });
});
