import { describe, expect, it, vi } from 'vitest';
import { defineComponent, h, type Component } from 'vue';
import { createMemoryHistory, createRouter } from 'vue-router';
import { preloadRouteViews, type WhenIdle } from './preload-views';

const view = (name: string) => defineComponent({ name, setup: () => () => h('div', name) });

type Loader = () => Promise<{ default: Component }>;

function routerWith(loaders: { store: Loader; table: Loader }) {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'start', component: view('start') },
      {
        path: '/main',
        component: view('shell'),
        children: [
          { path: 'store', name: 'store', component: loaders.store },
          { path: 'table/:code', name: 'table', component: loaders.table },
        ],
      },
    ],
  });
}

// Idle moments handed out one at a time by the test.
function manualIdle() {
  const waiting: (() => void)[] = [];
  const idle: WhenIdle = (run) => {
    waiting.push(run);
    return () => waiting.splice(waiting.indexOf(run), 1);
  };
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  const runNext = async () => {
    waiting.shift()?.();
    await flush();
  };
  return { idle, waiting, runNext };
}

describe('preloading the views a click opens', () => {
  it('loads each view in an idle moment of its own, and a later visit loads nothing more', async () => {
    const store = vi.fn(() => Promise.resolve({ default: view('store') }));
    const table = vi.fn(() => Promise.resolve({ default: view('table') }));
    const router = routerWith({ store, table });
    await router.push('/');
    const { idle, waiting, runNext } = manualIdle();

    preloadRouteViews(router, ['/main/store', '/main/table/-'], idle);
    expect(store).not.toHaveBeenCalled();
    expect(waiting).toHaveLength(1);
    await runNext();
    expect(store).toHaveBeenCalledTimes(1);
    expect(table).not.toHaveBeenCalled();
    await runNext();
    expect(table).toHaveBeenCalledTimes(1);
    expect(waiting).toHaveLength(0);

    await router.push('/main/table/afm');
    await router.push('/main/store');
    expect(router.currentRoute.value.name).toBe('store');
    expect([store.mock.calls.length, table.mock.calls.length]).toEqual([1, 1]);
  });

  it('goes on past a view that fails to load, which its navigation then loads again', async () => {
    const store = vi
      .fn<Loader>()
      .mockRejectedValueOnce(new Error('no file'))
      .mockResolvedValue({ default: view('store') });
    const table = vi.fn(() => Promise.resolve({ default: view('table') }));
    const router = routerWith({ store, table });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { idle, runNext } = manualIdle();

    preloadRouteViews(router, ['/main/store', '/main/table/-'], idle);
    await runNext();
    await runNext();
    expect(table).toHaveBeenCalledTimes(1);

    await router.push('/main/store');
    expect(router.currentRoute.value.name).toBe('store');
    expect(store).toHaveBeenCalledTimes(2);
  });

  it('loads nothing more once stopped', async () => {
    const store = vi.fn(() => Promise.resolve({ default: view('store') }));
    const table = vi.fn(() => Promise.resolve({ default: view('table') }));
    const router = routerWith({ store, table });
    const { idle, waiting, runNext } = manualIdle();

    const stop = preloadRouteViews(router, ['/main/store', '/main/table/-'], idle);
    await runNext();
    stop();
    expect(waiting).toHaveLength(0);
    expect(table).not.toHaveBeenCalled();
  });
});
