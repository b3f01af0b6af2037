import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterAll, beforeAll, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { defineComponent, h, nextTick, ref, type Ref } from 'vue';
import { apiBaseUrl, setApiBaseUrl } from '../api/headers';
import { queryClient } from '../api/query-client';
import { createFakeShim } from '../native/fake-shim';
import { artSourcesOf } from './art';
import { resetMediaCacheForTests, useCachedMedia } from '../api/media-cache';
import GameTableLogo from './GameTableLogo.vue';
import TableArt from './TableArt.vue';
import { useCatalogTables } from './use-catalog-tables';
import { waitUntil } from '../test/wait';
import { withSetup } from '../test/with-setup';

// The service's media host, the one the pictures may come from.
const serviceAddress = apiBaseUrl();
beforeAll(() => {
  setApiBaseUrl('https://cdn.x');
});
afterAll(() => {
  setApiBaseUrl(serviceAddress);
});

// A shell whose downloads finish when the test says, per URL.
function slowShell() {
  const pending = new Map<string, () => void>();
  const shim = createFakeShim(async (cmd, args) => {
    const a = args ?? {};
    if (cmd === 'plugin:path|resolve_directory') return '/local';
    if (cmd === 'plugin:path|join') return (a['paths'] as string[]).join('/');
    if (cmd === 'plugin:fs|exists') return false;
    if (cmd === 'plugin:upload|download')
      await new Promise<void>((resolve) => pending.set(String(a['url']), resolve));
    return null;
  });
  vi.stubGlobal('__TAVRIX__', shim);
  return pending;
}

describe('table art', () => {
  beforeEach(() => {
    resetMediaCacheForTests();
  });

  it('shows the fallback until the picture is cached, then a contained logo at 256 pixels', async () => {
    const pending = slowShell();
    const logo = 'https://cdn.x/media/4/original/logo.png';
    const wrapper = mount(TableArt, {
      props: { code: 'afm', sources: artSourcesOf({ logo }), kind: 'hero', alt: 'AFM' },
      slots: { fallback: () => h('span', { 'data-fallback': '' }) },
    });
    expect(wrapper.find('[data-fallback]').exists()).toBe(true);
    await flushPromises();
    pending.get('https://cdn.x/media/4/w256/logo.webp')?.();
    await flushPromises();
    const img = wrapper.get('img');
    expect(img.attributes('data-art-kind')).toBe('logo');
    expect(img.attributes('draggable')).toBe('false');
    expect(img.classes()).toContain('object-contain');
    expect(img.attributes('src')).toMatch(/^tavrix-asset:.*table-logo-afm-/);
  });

  it('never lets a slow download overwrite the picture of a later table', async () => {
    const pending = slowShell();
    const url = ref('https://cdn.x/slow.png');
    const holder: { shown?: Ref<string> } = {};
    mount(
      defineComponent({
        setup() {
          holder.shown = useCachedMedia(
            'table-hero',
            () => url.value.slice(-8, -4),
            () => url.value,
          );
          return () => h('div');
        },
      }),
    );
    await flushPromises();
    url.value = 'https://cdn.x/fast.png';
    await nextTick();
    await flushPromises();
    pending.get('https://cdn.x/fast.png')?.();
    await flushPromises();
    expect(holder.shown?.value).toContain('table-hero-fast.png');
    pending.get('https://cdn.x/slow.png')?.();
    await flushPromises();
    expect(holder.shown?.value).toContain('table-hero-fast.png');
  });
  it('draws a picture already cached in its first drawing, with no fallback before it', async () => {
    const pending = slowShell();
    const poster = 'https://cdn.x/media/5/original/poster.png';
    const props = { code: 'mm', sources: artSourcesOf({ poster }), kind: 'poster' as const };
    const fallback = { fallback: () => h('span', { 'data-fallback': '' }) };
    const first = mount(TableArt, { props, slots: fallback });
    await flushPromises();
    pending.get(poster)?.();
    await flushPromises();
    const cached = first.get('img').attributes('src');

    const again = mount(TableArt, { props, slots: fallback });

    expect(again.find('[data-fallback]').exists()).toBe(false);
    expect(again.get('img').attributes('src')).toBe(cached);
  });
});

describe('table logo', () => {
  beforeEach(() => {
    resetMediaCacheForTests();
  });

  it('shows the local copy alone, and fetches a changed logo of the same table again', async () => {
    const pending = slowShell();
    const first = 'https://cdn.x/media/4/original/logo.png';
    const second = 'https://cdn.x/media/9/original/logo-2025.png';
    const wrapper = mount(GameTableLogo, {
      props: { code: 'afm', logoUrl: first, name: 'Attack from Mars' },
    });
    await flushPromises();
    pending.get('https://cdn.x/media/4/w256/logo.webp')?.();
    await flushPromises();
    const img = wrapper.get('img');
    expect(img.attributes('alt')).toBe('Attack from Mars');
    expect(img.attributes('src')).toMatch(/^tavrix-asset:.*table-logo-afm-[0-9a-z]+\.webp$/);
    // A width list beside it would make the page load the remote variants instead.
    expect(img.attributes('srcset')).toBeUndefined();
    const firstSrc = img.attributes('src');

    await wrapper.setProps({ logoUrl: second });
    await flushPromises();
    expect(pending.has('https://cdn.x/media/9/w256/logo-2025.webp')).toBe(true);
    pending.get('https://cdn.x/media/9/w256/logo-2025.webp')?.();
    await flushPromises();
    const shown = wrapper.get('img').attributes('src');
    expect(shown).toMatch(/^tavrix-asset:.*table-logo-afm-[0-9a-z]+\.webp$/);
    expect(shown).not.toBe(firstSrc);
    wrapper.unmount();
  });

  it('shows no picture, and nothing from the network, when the copy cannot be made', async () => {
    const shim = createFakeShim((cmd, args) => {
      const a = args ?? {};
      if (cmd === 'plugin:path|resolve_directory') return Promise.resolve('/local');
      if (cmd === 'plugin:path|join') return Promise.resolve((a['paths'] as string[]).join('/'));
      if (cmd === 'plugin:fs|exists') return Promise.resolve(false);
      if (cmd === 'plugin:upload|download') return Promise.reject(new Error('disk full'));
      return Promise.resolve(null);
    });
    vi.stubGlobal('__TAVRIX__', shim);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const logo = 'https://cdn.x/media/4/original/logo.png';
    const wrapper = mount(GameTableLogo, {
      props: { code: 'afm', logoUrl: logo, name: 'Attack from Mars', sizes: '12rem' },
    });
    await flushPromises();
    expect(wrapper.find('img').exists()).toBe(false);
    wrapper.unmount();
  });
});

describe('the catalogue’s art', () => {
  it('hands a page drawn again the same record for a row, so that its cards are not drawn again', async () => {
    setActivePinia(createPinia());
    queryClient.clear();
    onTestFinished(() => {
      queryClient.clear();
    });
    const row = { id: 1, code: 'afm', name: 'Attack From Mars', poster: 'https://cdn.x/p.png' };
    vi.stubGlobal('fetch', () => Promise.resolve(new Response(JSON.stringify({ data: [row] }))));
    const { result, unmount } = withSetup(() => useCatalogTables());
    expect(await waitUntil(() => result.artFor('afm').poster !== null)).toBe(true);
    const first = result.artFor('afm');
    expect(first.poster).toBe('https://cdn.x/p.png');
    expect(result.artFor('afm')).toBe(first);
    expect(result.artFor(null)).toBe(result.artFor(''));
    // A new answer brings new rows and their art with them.
    queryClient.setQueryData(['v1.games.with_release', {}], {
      data: [{ ...row, poster: 'https://cdn.x/q.png' }],
    });
    expect(result.artFor('afm')).not.toBe(first);
    expect(result.artFor('afm').poster).toBe('https://cdn.x/q.png');
    unmount();
  });
});
