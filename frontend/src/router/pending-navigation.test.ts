import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, type Component } from 'vue';
import { createMemoryHistory, createRouter, RouterView } from 'vue-router';
import { i18n } from '../i18n';
import DesktopShell from '../layout/DesktopShell.vue';
import { createFakeShim } from '../native/fake-shim';
import { waitUntil } from '../test/wait';
import ConsoleShell from '../views/console/ConsoleShell.vue';

const page = (name: string) =>
  defineComponent({ name, setup: () => () => h('div', { 'data-test-page': name }) });

const frameStubs = {
  ChatDock: true,
  NakamaSidebar: true,
  DesktopHeader: true,
  ShellAmbience: true,
  ShellBackdrop: true,
  ConsoleBackdrop: true,
  ConsoleStatusBar: true,
  ConsoleHintBar: true,
  ConsoleSideMenu: true,
  ConsoleNotificationPanel: true,
  ConsoleBootIntro: true,
};

let wrapper: ReturnType<typeof mount> | null = null;

beforeEach(() => {
  vi.stubGlobal('__TAVRIX__', createFakeShim());
  setActivePinia(createPinia());
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
});

function heldView() {
  let deliver: (view: Component) => void = () => undefined;
  const held = new Promise<Component>((resolve) => {
    deliver = resolve;
  });
  return { load: () => held, deliver };
}

const shells = [
  ['desktop', DesktopShell, '[data-desktop-shell]'],
  ['console', ConsoleShell, '[data-view="ConsoleShell"]'],
] as [string, Component, string][];

describe('a page whose view is still loading', () => {
  it.each(shells)(
    'keeps the %s spinner while a navigation that overtook another still loads',
    async (_shell, shell) => {
      const next = heldView();
      const later = heldView();
      const router = createRouter({
        history: createMemoryHistory(),
        routes: [
          {
            path: '/shell',
            component: shell,
            children: [
              { path: 'first', name: 'first', component: page('first') },
              { path: 'next', name: 'next', component: next.load },
              { path: 'later', name: 'later', component: later.load },
            ],
          },
        ],
      });
      await router.push('/shell/first');
      wrapper = mount(
        defineComponent(() => () => h(RouterView)),
        { global: { plugins: [i18n, router], stubs: frameStubs } },
      );
      const shown = wrapper;
      const overtaken = router.push('/shell/next');
      expect(await waitUntil(() => shown.find('[data-page-loading]').exists())).toBe(true);
      const newest = router.push('/shell/later');
      // The overtaken navigation ends, cancelled, once its view is there.
      next.deliver(page('next'));
      expect(await overtaken).toBeDefined();
      await shown.vm.$nextTick();
      expect(shown.find('[data-page-loading]').exists()).toBe(true);
      expect(shown.find('[data-test-page="first"]').exists()).toBe(true);

      later.deliver(page('later'));
      await newest;
      expect(await waitUntil(() => shown.find('[data-test-page="later"]').exists())).toBe(true);
      expect(shown.find('[data-page-loading]').exists()).toBe(false);
    },
  );

  it.each(shells)(
    'keeps the %s frame and the old page, with a spinner, until the view is there',
    async (_shell, shell, frame) => {
      let deliver: (view: Component) => void = () => undefined;
      const held = new Promise<Component>((resolve) => {
        deliver = resolve;
      });
      const router = createRouter({
        history: createMemoryHistory(),
        routes: [
          {
            path: '/shell',
            component: shell,
            children: [
              { path: 'first', name: 'first', component: page('first') },
              { path: 'next', name: 'next', component: () => held },
            ],
          },
        ],
      });
      await router.push('/shell/first');
      wrapper = mount(
        defineComponent(() => () => h(RouterView)),
        { global: { plugins: [i18n, router], stubs: frameStubs } },
      );
      const shown = wrapper;
      expect(shown.find('[data-page-loading]').exists()).toBe(false);

      const navigation = router.push('/shell/next');
      expect(await waitUntil(() => shown.find('[data-page-loading]').exists())).toBe(true);
      expect(shown.find(frame).exists()).toBe(true);
      expect(shown.find('[data-test-page="first"]').exists()).toBe(true);
      expect(shown.find('[data-page-loading]').attributes('role')).toBe('status');

      deliver(page('next'));
      await navigation;
      expect(await waitUntil(() => shown.find('[data-test-page="next"]').exists())).toBe(true);
      expect(shown.find('[data-page-loading]').exists()).toBe(false);
      expect(shown.find(frame).exists()).toBe(true);
    },
  );
});
