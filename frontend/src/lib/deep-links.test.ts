import { describe, expect, it, vi } from 'vitest';
import {
  createDeepLinkDispatcher,
  deepLinkTarget,
  parseDeepLink,
  type DeepLink,
} from './deep-links';

describe('parseDeepLink', () => {
  const cases: { url: unknown; link: DeepLink | null }[] = [
    { url: 'tavrix://open', link: { kind: 'open' } },
    { url: 'tavrix://advent', link: { kind: 'advent' } },
    { url: 'tavrix://advent/x', link: null },
    { url: 'TAVRIX://Table/abc', link: null },
    { url: 'Tavrix://table/abc', link: { kind: 'table', code: 'abc', install: false } },
    { url: 'tavrix://table/abc/', link: { kind: 'table', code: 'abc', install: false } },
    { url: 'tavrix://table/abc/def', link: null },
    { url: 'tavrix://table//abc', link: null },
    { url: 'tavrix://table/abc?action=play', link: null },
    {
      url: 'tavrix://table/abc?action=install',
      link: { kind: 'table', code: 'abc', install: true },
    },
    {
      url: 'tavrix://table/abc?action=install?action=play',
      link: { kind: 'table', code: 'abc', install: true },
    },
    {
      url: 'tavrix://table/abc?action=install#frag',
      link: { kind: 'table', code: 'abc', install: true },
    },
    { url: 'tavrix://table/%41bc', link: { kind: 'table', code: 'Abc', install: false } },
    { url: 'tavrix://table/a%2Fb', link: null },
    { url: 'tavrix://table/%E0%A4%A', link: null },
    { url: 'tavrix://table/-abc', link: null },
    {
      url: `tavrix://table/${'a'.repeat(64)}`,
      link: { kind: 'table', code: 'a'.repeat(64), install: false },
    },
    { url: `tavrix://table/${'a'.repeat(65)}`, link: null },
    { url: 'tavrix://season/abc', link: null },
    { url: 'tavrix://season/season-01', link: { kind: 'season', publicId: 'season-01' } },
    {
      url: 'tavrix://tournament/TOURNAMENT1',
      link: { kind: 'tournament', publicId: 'TOURNAMENT1' },
    },
    { url: 'tavrix://tournament/tour_0001', link: null },
    {
      url: 'tavrix://device/registered?token=abcdefgh',
      link: { kind: 'deviceRegistered', token: 'abcdefgh' },
    },
    { url: 'tavrix://device/registered?token=abc', link: null },
    { url: 'tavrix://device/registered', link: null },
    { url: 'tavrix://device/other?token=abcdefgh', link: null },
    { url: 'tavrix://unknown', link: null },
    { url: 'https://example.com/', link: null },
    { url: '/usr/bin/tavrix', link: null },
    { url: 42, link: null },
    { url: `tavrix://open?${'x'.repeat(512 - 'tavrix://open?'.length)}`, link: { kind: 'open' } },
    { url: `tavrix://open?${'x'.repeat(513 - 'tavrix://open?'.length)}`, link: null },
  ];
  for (const c of cases) {
    it(`reads ${String(c.url).slice(0, 60)}`, () => {
      expect(parseDeepLink(c.url)).toEqual(c.link);
    });
  }

  it('maps a table link with install to the store table and the install intent', () => {
    expect(deepLinkTarget({ kind: 'table', code: 'afm', install: true })).toEqual({
      menu: 'main-store',
      route: { name: 'main-store-table', params: { code: 'afm' }, query: { intent: 'install' } },
    });
  });
});

function host(ready = false) {
  const state = { ready, menu: '', routes: [] as unknown[], warnings: [] as unknown[][] };
  const dispatcher = createDeepLinkDispatcher({
    isReady: () => state.ready,
    setActiveMenu: (menu) => {
      state.menu = menu;
    },
    navigate: (route) => {
      state.routes.push(route);
      return Promise.resolve();
    },
    now: () => 1000,
    warn: (...args) => state.warnings.push(args),
  });
  return { state, dispatcher };
}

describe('deep-link dispatcher', () => {
  it('opens only the last of two links received during boot, once booted', () => {
    const { state, dispatcher } = host();
    dispatcher.dispatch('tavrix://table/first');
    dispatcher.dispatch('tavrix://table/second');
    expect(state.routes).toEqual([]);
    expect(dispatcher.hasPending).toBe(true);
    expect(dispatcher.navigatedSince(0)).toBe(false);
    state.ready = true;
    dispatcher.flush();
    dispatcher.flush();
    expect(state.routes).toEqual([{ name: 'main-store-table', params: { code: 'second' } }]);
    expect(state.menu).toBe('main-store');
    expect(dispatcher.hasPending).toBe(false);
    expect(dispatcher.navigatedSince(1000)).toBe(true);
    expect(dispatcher.navigatedSince(1001)).toBe(false);
  });

  it('tells the registration listeners before boot and keeps nothing pending', () => {
    const { dispatcher } = host();
    const listener = vi.fn();
    const remove = dispatcher.onDeviceRegistered(listener);
    dispatcher.dispatch('tavrix://device/registered?token=abcdefgh');
    expect(listener).toHaveBeenCalledWith('abcdefgh');
    expect(dispatcher.hasPending).toBe(false);
    remove();
    dispatcher.dispatch('tavrix://device/registered?token=abcdefgh');
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('navigates nowhere for tavrix://open', () => {
    const { state, dispatcher } = host(true);
    dispatcher.dispatch('tavrix://open');
    expect(state.routes).toEqual([]);
    expect(state.menu).toBe('');
  });

  it('warns about a link it cannot read, with at most 120 characters of it', () => {
    const { state, dispatcher } = host(true);
    const url = `tavrix://nothing/${'x'.repeat(200)}`;
    dispatcher.dispatch(url);
    expect(state.warnings).toEqual([['[deep-link] ignored', url.slice(0, 120)]]);
  });
});
