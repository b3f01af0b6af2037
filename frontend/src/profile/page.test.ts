import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory, createRouter } from 'vue-router';
import { queryClient } from '../api/query-client';
import { scriptApi, type ScriptedApi } from '../competition/test-support';
import { i18n } from '../i18n';
import { setNoticeHandler } from '../i18n/notices';
import { useNakamaState } from '../online';
import { createFakeShim } from '../native/fake-shim';
import { useAppState } from '../app-state/app-state';
import { waitUntil } from '../test/wait';
import type { PlayerProfile } from './api';
import AvatarCropDialog from './AvatarCropDialog.vue';
import ProfilePage from './ProfilePage.vue';

const blank = { render: () => null };
const player = (username: string, extra: Partial<PlayerProfile> = {}): PlayerProfile => ({
  isSelf: false,
  username,
  nakamaUserId: null,
  avatarUrl: null,
  memberSince: '2025-04-01T00:00:00Z',
  bestScores: [
    { gameCode: `${username}-table`, gameName: `Table de ${username}`, score: 1000, rank: 2 },
  ],
  seasons: [],
  achievements: [],
  ...extra,
});

describe('profile page', () => {
  let api: ScriptedApi;

  beforeEach(() => {
    setActivePinia(createPinia());
    vi.stubGlobal('__TAVRIX__', createFakeShim());
    queryClient.clear();
    api = scriptApi();
    api.answers.set('/api/v1/games/with-release', { data: [] });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  async function open(ref: string) {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/p/:ref?', name: 'main-profile', component: blank },
        { path: '/t/:code', name: 'main-table', component: blank },
        { path: '/s', name: 'main-settings', component: blank },
      ],
    });
    await router.push({ name: 'main-profile', params: { ref } });
    const wrapper = mount(ProfilePage, { global: { plugins: [i18n, router] } });
    return { wrapper, router };
  }

  it('never shows the first profile’s data on the second when the first answers last', async () => {
    api.answers.set('/api/v1/players/zed', { data: player('zed') });
    api.answers.set('/api/v1/players/bruno', { data: player('bruno') });
    const releaseZed = api.hold('/api/v1/players/zed');
    const { wrapper, router } = await open('zed');
    await waitUntil(() => api.count('/api/v1/players/zed') === 1);
    await router.push({ name: 'main-profile', params: { ref: 'bruno' } });
    await waitUntil(() => wrapper.find('[data-profile="bruno"]').exists());
    releaseZed();
    await flushPromises();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(wrapper.find('[data-profile="zed"]').exists()).toBe(false);
    expect(wrapper.get('[data-profile-name]').text()).toBe('bruno');
    expect(wrapper.text()).not.toContain('Table de zed');
    wrapper.unmount();
  });

  it.each([
    [404, 'Joueur introuvable', false],
    [500, 'Profil indisponible', true],
  ])('shows a %d as “%s”', async (status, title, retry) => {
    api.answers.set('/api/v1/players/ghost', { status });
    const { wrapper } = await open('ghost');
    await waitUntil(() => wrapper.find('[data-profile-failure]').exists());
    expect(wrapper.get('[data-profile-failure]').text()).toContain(title);
    expect(wrapper.find('[data-action="profile-retry"]').exists()).toBe(retry);
    if (retry) {
      api.answers.set('/api/v1/players/ghost', { data: player('ghost') });
      await wrapper.get('[data-action="profile-retry"]').trigger('click');
      await waitUntil(() => wrapper.find('[data-profile="ghost"]').exists());
      expect(api.count('/api/v1/players/ghost')).toBe(2);
    }
    wrapper.unmount();
  });

  it('disables both avatar buttons while the removal runs, then drops the removal', async () => {
    api.answers.set('/api/v1/players/ada', { data: player('ada', { isSelf: true }) });
    api.answers.set('/api/v1/me/avatar', { data: { id: 7, username: 'ada', avatarUrl: null } });
    useAppState().userProfile = { id: 7, username: 'ada', avatarUrl: 'https://x/ada.png' };
    const { wrapper } = await open('ada');
    await waitUntil(() => wrapper.find('[data-action="avatar-remove"]').exists());
    const release = api.hold('/api/v1/me/avatar');
    await wrapper.get('[data-action="avatar-remove"]').trigger('click');
    const change = wrapper.get('[data-action="avatar-change"]');
    const remove = wrapper.get('[data-action="avatar-remove"]');
    expect([change.attributes('disabled'), remove.attributes('disabled')]).toEqual(['', '']);
    expect([change.attributes('aria-busy'), remove.attributes('aria-busy')]).toEqual([
      'false',
      'true',
    ]);
    release();
    expect(await waitUntil(() => !wrapper.find('[data-action="avatar-remove"]').exists())).toBe(
      true,
    );
    expect(wrapper.get('[data-action="avatar-change"]').attributes('disabled')).toBeUndefined();
    wrapper.unmount();
  });

  it('shows why a chat with the friend could not be opened', async () => {
    api.answers.set('/api/v1/players/zed', { data: player('zed', { nakamaUserId: 'u-zed' }) });
    const nakama = useNakamaState();
    nakama.friends = [{ user: { id: 'u-zed', username: 'zed' }, state: 0 }];
    // Signed in to the game server, the friend online.
    Object.defineProperty(nakama, 'isConnected', { get: () => true });
    vi.spyOn(nakama, 'isFriendOnline').mockReturnValue(true);
    vi.spyOn(nakama, 'ensureDmChannel').mockRejectedValue(new Error('socket closed'));
    const notices: string[][] = [];
    setNoticeHandler((kind, _title, text) => notices.push([kind, text]));
    try {
      const { wrapper } = await open('zed');
      await waitUntil(() => wrapper.find('[data-action="open-chat"]').exists());
      await wrapper.get('[data-action="open-chat"]').trigger('click');
      await waitUntil(() => notices.length > 0);
      expect(notices).toEqual([['error', 'socket closed']]);
      wrapper.unmount();
    } finally {
      setNoticeHandler(null);
    }
  });

  it('shows unavailable scores with "--" and "—", and marks the own profile in the menu', async () => {
    api.answers.set('/api/v1/players/ada', {
      data: player('ada', { isSelf: true, bestScores: null }),
    });
    const appState = useAppState();
    appState.userProfile = { id: 7, username: 'ada', avatarUrl: 'https://x/ada.png' };
    const { wrapper } = await open('ada');
    await waitUntil(() => wrapper.find('[data-profile="ada"]').exists());
    expect(wrapper.get('[data-stat="bestRank"]').text()).toBe('--');
    expect(wrapper.get('[data-stat="tables"]').text()).toBe('—');
    expect(wrapper.text()).toContain('Les scores sont momentanément indisponibles.');
    expect(appState.activeMenu).toBe('main-profile');
    // The own card: the picture from the signed-in profile, its removal offered.
    expect(wrapper.get('[data-profile-avatar]').attributes('data-avatar-src')).toBe(
      'https://x/ada.png',
    );
    expect(wrapper.find('[data-action="avatar-remove"]').exists()).toBe(true);
    const input = wrapper.get('[data-avatar-input]');
    expect(input.attributes('accept')).toBe('.jpg,.jpeg,.png,.webp');
    // The native file chooser's words, in the page's language.
    expect(input.attributes()).toMatchObject({
      'data-chooser-title': 'Choisir une image pour votre avatar',
      'data-chooser-filter': 'Images (JPG, PNG, WebP)',
      'data-chooser-accept': 'Ouvrir',
      'data-chooser-cancel': 'Annuler',
    });
    wrapper.unmount();
  });
});

describe('avatar crop dialog', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    ['without a picture', null, false, { save: true, cancel: false, close: true }],
    ['with a picture', 'file', false, { save: false, cancel: false, close: true }],
    ['while the upload runs', 'file', true, { save: true, cancel: true, close: false }],
  ])('%s', (_, file, busy, expected) => {
    const urls: string[] = [];
    const revoked: string[] = [];
    vi.stubGlobal('URL', {
      ...URL,
      createObjectURL: () => {
        urls.push(`blob:${String(urls.length)}`);
        return urls.at(-1);
      },
      revokeObjectURL: (url: string) => revoked.push(url),
    });
    const picture = file === null ? null : new File(['x'], 'a.png', { type: 'image/png' });
    const wrapper = mount(AvatarCropDialog, {
      props: { open: true, file: picture, busy },
      global: { plugins: [i18n], stubs: { Cropper: true } },
    });
    const save = wrapper.get('[data-action="crop-save"]');
    const cancel = wrapper.get('[data-action="crop-cancel"]');
    expect({
      save: save.attributes('disabled') !== undefined,
      cancel: cancel.attributes('disabled') !== undefined,
      close: wrapper.find('[data-action="close-modal"]').exists(),
    }).toEqual(expected);
    expect(urls).toHaveLength(picture === null ? 0 : 1);
    // The picture's address goes away with the dialog.
    wrapper.unmount();
    expect(revoked).toEqual(urls);
  });
});
