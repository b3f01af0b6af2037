/* eslint-disable vue/one-component-per-file -- small pages built for the tests */
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, Transition } from 'vue';
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router';
import { createFakeShim } from '../native/fake-shim';
import { useAppState } from '../app-state/app-state';
import type { ConsoleAction } from './actions';
import { useConsoleActionRegistry } from './action-registry';
import { useConsoleMode } from '../app-state/console-mode';
import { useConsolePage } from './console-page';
import { useConsoleFocus } from './focus';
import { useConsoleInput } from './input';
import * as sounds from '../ui/sounds';
import { slowMachine } from '../test/wait';

let pinia: Pinia;
let router: Router;
// The done callbacks of the transitions still running, leave and enter alike.
let running: (() => void)[] = [];
const handled: string[] = [];

function page(name: string) {
  return defineComponent({
    name,
    setup() {
      const run = (action: string) => () => handled.push(`${name} ${action}`);
      useConsolePage({
        actions: {
          x: { label: `${name} x`, handler: run('x') },
          tabNext: { handler: run('tabNext') },
          confirm: { handler: run('confirm') },
        },
      });
      return () => h('div', { 'data-page': name }, name);
    },
  });
}

// The shell's page outlet, with transitions that end only when the test says so.
const Outlet = defineComponent({
  setup() {
    const hold = (_: Element, done: () => void): void => {
      running.push(done);
    };
    const input = useConsoleInput();
    return () =>
      h(RouterView, null, {
        default: ({ Component, route }: { Component: unknown; route: { path: string } }) =>
          h(
            Transition,
            {
              mode: 'out-in',
              css: false,
              onEnter: hold,
              onLeave: hold,
              onBeforeLeave: input.pageLeaving,
              onAfterEnter: input.pageEntered,
            },
            () => (Component ? [h(Component as never, { key: route.path })] : []),
          ),
      });
  },
});

// Ends the transitions running now, not those they start.
async function endStep(): Promise<void> {
  const pending = running;
  running = [];
  for (const done of pending) done();
  await flushPromises();
}

async function endTransitions(): Promise<void> {
  for (let i = 0; i < 10 && running.length > 0; i += 1) await endStep();
}

const depth = (value: number) => ({ console: { section: 'home', depth: value } });

function shownPages(): string[] {
  return Array.from(document.querySelectorAll('[data-page]')).map(
    (el) => el.getAttribute('data-page') ?? '',
  );
}

beforeEach(async () => {
  pinia = createPinia();
  setActivePinia(pinia);
  running = [];
  handled.length = 0;
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/a', component: page('PageA'), meta: { consoleTree: true, ...depth(0) } },
      { path: '/b', component: page('PageB'), meta: { consoleTree: true, ...depth(1) } },
      { path: '/c', component: page('PageC'), meta: { consoleTree: true, ...depth(2) } },
    ],
  });
  await router.push('/a');
  mount(Outlet, {
    global: { plugins: [pinia, router], stubs: { transition: false } },
    attachTo: document.body,
  });
  await flushPromises();
  await endTransitions();
});

afterEach(() => {
  document.body.innerHTML = '';
});

function expectPageLive(name: string): void {
  const registry = useConsoleActionRegistry(pinia);
  expect(shownPages()).toEqual([name]);
  expect(registry.hints).toEqual([{ action: 'x', label: `${name} x` }]);
  expect(registry.dispatch('x')).toBe(true);
  expect(handled.at(-1)).toBe(`${name} x`);
  expect(useConsoleFocus(pinia).topScope).not.toBeNull();
}

describe('console page scope across page transitions', () => {
  it('gives the page its actions after a plain page change', async () => {
    expectPageLive('PageA');
    await router.push('/b');
    await endTransitions();
    expectPageLive('PageB');
  });

  it.each([
    { name: 'back while the old page leaves', ended: 0 },
    { name: 'back while the new page enters', ended: 1 },
  ])('keeps the first page alive on $name', async ({ ended }) => {
    await router.push('/b');
    expect(running.length).toBe(1);
    for (let i = 0; i < ended; i += 1) await endStep();
    router.back();
    await flushPromises();
    await endTransitions();
    expectPageLive('PageA');
  });

  it.each([
    { name: 'while the old page leaves', ended: 0 },
    { name: 'while the new page enters', ended: 1 },
  ])('gives the last page its actions on two quick page changes $name', async ({ ended }) => {
    await router.push('/b');
    for (let i = 0; i < ended; i += 1) await endStep();
    await router.push('/c');
    await endTransitions();
    expectPageLive('PageC');
  });
});

describe('console input between two pages', () => {
  let input: ReturnType<typeof useConsoleInput>;

  beforeEach(async () => {
    vi.stubGlobal('__TAVRIX__', createFakeShim());
    for (const sound of ['playBack', 'playMove', 'playRefusal'] as const) {
      vi.spyOn(sounds, sound).mockImplementation(() => undefined);
    }
    useAppState(pinia).isBooted = true;
    useConsoleMode(pinia).active = true;
    input = useConsoleInput(pinia);
    input.start(router);
    await vi.waitFor(() => {
      expect(input.isListening).toBe(true);
    }, slowMachine);
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function pressAndSettle(action: ConsoleAction): Promise<void> {
    input.trigger(action);
    await flushPromises();
    await endTransitions();
  }

  it('gives a shoulder pressed right after a quick Back to the page that comes back', async () => {
    await router.push('/b');
    // The old page still leaves: Back goes straight back, the shoulder waits for the page.
    input.trigger('back');
    await vi.waitFor(() => {
      expect(router.currentRoute.value.path).toBe('/a');
    }, slowMachine);
    await pressAndSettle('tabNext');
    expectPageLive('PageA');
    expect(handled).toEqual(['PageA tabNext', 'PageA x']);
  });

  it.each([
    { name: 'while the old page leaves', ended: 0 },
    { name: 'while the new page enters', ended: 1 },
  ])('gives a shoulder pressed $name to the new page', async ({ ended }) => {
    await router.push('/b');
    for (let i = 0; i < ended; i += 1) await endStep();
    await pressAndSettle('tabNext');
    expect(handled).toEqual(['PageB tabNext']);
  });

  it('keeps a second select between two pages from acting on the new page', async () => {
    await router.push('/b');
    await pressAndSettle('confirm');
    expect(handled).toEqual([]);
    expectPageLive('PageB');
  });

  it('drops the waiting shoulder when the route changes again before the page comes', async () => {
    await router.push('/b');
    input.trigger('tabNext');
    await router.push('/c');
    await flushPromises();
    await endTransitions();
    expect(handled).toEqual([]);
    expectPageLive('PageC');
  });
});
