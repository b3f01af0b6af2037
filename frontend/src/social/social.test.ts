import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, ref, type Ref } from 'vue';
import { i18n } from '../i18n';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useNakamaState, type ChatMessage, type Friend, type PresenceStatus } from '../online';
import { createFakeStoreShim, type FakeStoreShim } from '../test/fake-store-shim';
import { waitUntil } from '../test/wait';
import ChatDock from './ChatDock.vue';
import FriendRow from './FriendRow.vue';
import { useChatDock } from './chat-dock';
import { chatClock } from './chat-lines';
import { chatPanelPlaces } from './chat-panels';
import { buildFriendGroups, filterFriendGroups, friendDisplayName } from './friend-groups';
import { rowAvatarStatus, rowMenu, rowSecondLine } from './friend-row';

const me = 'me-id';

const line = (id: string, sender: string, time: string, text = id): ChatMessage => ({
  messageId: id,
  senderId: sender,
  username: sender === me ? 'ada' : 'bob',
  text,
  createTime: time,
  isSelf: sender === me,
});

interface FakeServer {
  history: Map<string, ChatMessage[]>;
  sent: { channelId: string; text: string }[];
  failSend: boolean;
  holdHistory: boolean;
  releaseHistory: () => void;
  // The signed-in account; null once signed out.
  userId: Ref<string | null>;
}

function fakeGameServer(): FakeServer {
  const server: FakeServer = {
    history: new Map(),
    sent: [],
    failSend: false,
    holdHistory: false,
    releaseHistory: () => undefined,
    userId: ref<string | null>(me),
  };
  const nakama = useNakamaState();
  const { userId } = server;
  Object.defineProperty(nakama, 'nakamaUserId', { get: () => userId.value });
  const channels = new Map<string, string>([['dm-bob', 'bob-id']]);
  nakama.getPeerUserIdForDmChannel = (channelId: string) => channels.get(channelId) ?? null;
  nakama.ensureDmChannel = (peer: string) => {
    const id = `dm-${peer.replace(/-id$/, '')}`;
    channels.set(id, peer);
    return Promise.resolve(id);
  };
  nakama.fetchDmChannelMessages = async (channelId: string) => {
    if (server.holdHistory)
      await new Promise<void>((resolve) => {
        server.releaseHistory = resolve;
      });
    return server.history.get(channelId) ?? [];
  };
  nakama.sendDmChatMessage = (channelId: string, text: string) => {
    if (server.failSend) return Promise.reject(new Error('socket closed'));
    server.sent.push({ channelId, text });
    return Promise.resolve();
  };
  return server;
}

describe('chat dock', () => {
  let server: FakeServer;
  let settings: FakeStoreShim;

  const storedMarks = (account = me) =>
    (settings.entries['chat_read_marks'] as Record<string, Record<string, string>> | undefined)?.[
      account
    ];
  const readMark = (peer: string) => storedMarks()?.[peer];

  // A new page on the same settings file, as after a restart, or on the one given.
  function newPage(entries: Record<string, unknown> = settings.entries): void {
    settings = createFakeStoreShim(structuredClone(entries));
    vi.stubGlobal('__TAVRIX__', settings);
    setActivePinia(createPinia());
    resetAppConfigForTests();
    server = fakeGameServer();
  }

  beforeEach(() => {
    settings = createFakeStoreShim();
    newPage();
    vi.stubGlobal('Audio', undefined);
  });

  // A test's last saves land in its own settings, not in the next test's.
  afterEach(async () => {
    await flushPromises();
  });

  it('keeps a message of a channel it has never seen in a closed conversation named after the sender, unread until opened', async () => {
    server.history.set('dm-carol', [line('h1', 'carol-id', '2025-01-01T10:00:00Z')]);
    const dock = useChatDock();
    dock.ingestChannelMessage(
      'dm-carol',
      { ...line('m1', 'carol-id', '2025-01-01T10:05:00Z'), username: 'carol' },
      {
        user_id_one: me,
        user_id_two: 'carol-id',
      },
    );
    const session = dock.sessions[0];
    expect(session).toMatchObject({
      peerUserId: 'carol-id',
      peerLabel: 'carol',
      panelOpen: false,
      unread: 1,
    });
    expect(dock.unreadOf('carol-id')).toBe(1);
    dock.togglePanel('carol-id');
    expect(await waitUntil(() => session?.messages.length === 2)).toBe(true);
    expect(session?.messages.map((m) => m.messageId)).toEqual(['h1', 'm1']);
    expect(session?.unread).toBe(0);
  });

  it('counts the lines that come while the panel is shut, and none while it is open', () => {
    const dock = useChatDock();
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    dock.ingestChannelMessage('dm-bob', line('m2', 'bob-id', '2025-01-01T10:00:01Z'));
    dock.ingestChannelMessage('dm-bob', line('m3', me, '2025-01-01T10:00:02Z'));
    expect(dock.unreadOf('bob-id')).toBe(2);
    dock.setPanelOpen('bob-id', true);
    expect(dock.unreadOf('bob-id')).toBe(0);
    dock.ingestChannelMessage('dm-bob', line('m4', 'bob-id', '2025-01-01T10:00:03Z'));
    expect(dock.unreadOf('bob-id')).toBe(0);
    dock.setPanelOpen('bob-id', false);
    dock.ingestChannelMessage('dm-bob', line('m5', 'bob-id', '2025-01-01T10:00:04Z'));
    expect(dock.unreadOf('bob-id')).toBe(1);
    expect(dock.sessions[0]?.panelOpen).toBe(false);
  });

  it('brings in the lines a friend wrote before the page started as unread, and not again once read', async () => {
    server.history.set('dm-bob', [
      line('h1', 'bob-id', '2025-01-01T10:00:00Z'),
      line('h2', me, '2025-01-01T10:00:01Z'),
      line('h3', 'bob-id', '2025-01-01T10:00:02Z'),
    ]);
    const dock = useChatDock();
    useNakamaState().dmChannelIdByPeerUserId['bob-id'] = 'dm-bob';
    expect(await waitUntil(() => dock.unreadOf('bob-id') === 2)).toBe(true);
    expect(dock.sessions[0]).toMatchObject({ peerLabel: 'bob', panelOpen: false });
    dock.setPanelOpen('bob-id', true);
    expect(await waitUntil(() => readMark('bob-id') !== undefined)).toBe(true);
    expect(storedMarks()).toEqual({ 'bob-id': '2025-01-01T10:00:02Z' });

    // After a restart, only what came since.
    newPage();
    server.history.set('dm-bob', [
      line('h1', 'bob-id', '2025-01-01T10:00:00Z'),
      line('h3', 'bob-id', '2025-01-01T10:00:02Z'),
      line('h4', 'bob-id', '2025-01-01T10:00:05Z'),
    ]);
    const again = useChatDock();
    useNakamaState().dmChannelIdByPeerUserId['bob-id'] = 'dm-bob';
    expect(await waitUntil(() => again.unreadOf('bob-id') === 1)).toBe(true);

    // Read to the end: a later page opens nothing for it.
    again.togglePanel('bob-id');
    await waitUntil(() => again.sessions[0]?.historyLoading === false);
    newPage();
    server.history.set('dm-bob', [line('h4', 'bob-id', '2025-01-01T10:00:05Z')]);
    const third = useChatDock();
    const fetched = vi.spyOn(useNakamaState(), 'fetchDmChannelMessages');
    useNakamaState().dmChannelIdByPeerUserId['bob-id'] = 'dm-bob';
    expect(await waitUntil(() => fetched.mock.calls.length === 1)).toBe(true);
    await nextTick();
    expect(third.sessions).toHaveLength(0);
  });

  it('dismisses the lines of a conversation closed from its tab', async () => {
    const dock = useChatDock();
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    dock.closeSession('bob-id');
    expect(await waitUntil(() => readMark('bob-id') !== undefined)).toBe(true);
    expect(storedMarks()).toEqual({ 'bob-id': '2025-01-01T10:00:00Z' });
  });

  it('keeps the other friends’ stored marks, and its own newer one, when a conversation is dismissed before they have loaded', async () => {
    newPage({
      chat_read_marks: {
        [me]: { 'bob-id': '2025-01-01T09:00:00Z', 'carol-id': '2025-01-01T09:30:00Z' },
      },
    });
    const dock = useChatDock();
    // Dismissed at once, while the stored marks are still on their way.
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    dock.closeSession('bob-id');
    expect(await waitUntil(() => readMark('bob-id') === '2025-01-01T10:00:00Z')).toBe(true);
    expect(storedMarks()).toEqual({
      'bob-id': '2025-01-01T10:00:00Z',
      'carol-id': '2025-01-01T09:30:00Z',
    });

    // After a restart nothing of bob's comes back.
    newPage();
    server.history.set('dm-bob', [line('m1', 'bob-id', '2025-01-01T10:00:00Z')]);
    const again = useChatDock();
    const fetched = vi.spyOn(useNakamaState(), 'fetchDmChannelMessages');
    useNakamaState().dmChannelIdByPeerUserId['bob-id'] = 'dm-bob';
    expect(await waitUntil(() => fetched.mock.calls.length === 1)).toBe(true);
    await flushPromises();
    expect(again.sessions).toHaveLength(0);
  });

  it('keeps marks per account, and holds none of an account once it signed out', async () => {
    newPage({ chat_read_marks: { 'other-id': { 'bob-id': '2025-01-01T08:00:00Z' } } });
    const dock = useChatDock();
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    dock.setPanelOpen('bob-id', true);
    expect(await waitUntil(() => readMark('bob-id') === '2025-01-01T10:00:00Z')).toBe(true);

    // Signed out: no account's marks are held, so bob's line counts as unread.
    server.userId.value = null;
    await nextTick();
    dock.resetAll();
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    await flushPromises();
    expect(dock.unreadOf('bob-id')).toBe(1);

    // Another account of this machine signs in: bob's line is new to it.
    dock.resetAll();
    server.userId.value = 'other-id';
    await nextTick();
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    expect(dock.unreadOf('bob-id')).toBe(1);
    await flushPromises();
    expect(dock.unreadOf('bob-id')).toBe(1);
    expect(storedMarks('other-id')).toEqual({ 'bob-id': '2025-01-01T08:00:00Z' });
    expect(storedMarks()).toEqual({ 'bob-id': '2025-01-01T10:00:00Z' });

    // The first account finds its own marks again.
    dock.resetAll();
    server.userId.value = me;
    await nextTick();
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    expect(await waitUntil(() => dock.unreadOf('bob-id') === 0)).toBe(true);
  });

  it('takes the marks stored before they were kept per account into the first account signed in, once', async () => {
    newPage({ chat_read_marks: { 'bob-id': '2025-01-01T10:00:00Z', [me]: {} } });
    const dock = useChatDock();
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    expect(await waitUntil(() => dock.unreadOf('bob-id') === 0)).toBe(true);
    expect(settings.entries['chat_read_marks']).toEqual({
      [me]: { 'bob-id': '2025-01-01T10:00:00Z' },
    });

    // Taken by that account: another one finds none of them.
    server.userId.value = null;
    await nextTick();
    dock.resetAll();
    server.userId.value = 'other-id';
    await nextTick();
    dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
    await flushPromises();
    expect(dock.unreadOf('bob-id')).toBe(1);
  });

  it('shows a message delivered live and in the history once, in time order', async () => {
    const live = line('m2', 'bob-id', '2025-01-01T10:00:00.5Z');
    server.history.set('dm-bob', [line('m1', 'bob-id', '2025-01-01T10:00:00Z'), live]);
    const dock = useChatDock();
    dock.ingestChannelMessage('dm-bob', live);
    dock.setPanelOpen('bob-id', true);
    await waitUntil(() => !dock.sessions[0]?.historyLoading);
    dock.ingestChannelMessage('dm-bob', live);
    expect(dock.sessions[0]?.messages.map((m) => m.messageId)).toEqual(['m1', 'm2']);
  });

  it('keeps its own echoed message without opening the panel', () => {
    const dock = useChatDock();
    dock.ingestChannelMessage('dm-bob', line('m1', me, '2025-01-01T10:00:00Z'));
    expect(dock.sessions[0]).toMatchObject({ peerUserId: 'bob-id', panelOpen: false });
  });

  it('logs and drops a message of a channel with no known peer', () => {
    const dock = useChatDock();
    dock.ingestChannelMessage('dm-nobody', line('m1', 'x', ''));
    dock.ingestChannelMessage('', line('m2', 'x', ''));
    expect(dock.sessions).toHaveLength(0);
  });

  it('counts overlapping history loads', async () => {
    server.holdHistory = true;
    const dock = useChatDock();
    const opening = dock.openChatWithPeer('bob-id', 'bob');
    await waitUntil(() => dock.sessions[0]?.historyLoading === true);
    const firstRelease = server.releaseHistory;
    dock.setPanelOpen('bob-id', true);
    await nextTick();
    firstRelease();
    await opening;
    expect(dock.sessions[0]?.historyLoading).toBe(true);
    server.releaseHistory();
    expect(await waitUntil(() => dock.sessions[0]?.historyLoading === false)).toBe(true);
  });

  it('closes a tab with its panel; reopening starts afresh and reloads history', async () => {
    server.history.set('dm-bob', [line('h1', 'bob-id', '2025-01-01T10:00:00Z')]);
    const dock = useChatDock();
    await dock.openChatWithPeer('bob-id', 'bob');
    dock.drafts['bob-id'] = 'half';
    dock.closeSession('bob-id');
    expect(dock.sessions).toHaveLength(0);
    await dock.openChatWithPeer('bob-id', 'bob');
    expect(dock.sessions[0]?.messages).toHaveLength(1);
    expect(dock.drafts['bob-id']).toBe('');
  });

  describe('component', () => {
    async function mountDock() {
      const dock = useChatDock();
      await dock.openChatWithPeer('bob-id', 'bob');
      const wrapper = mount(ChatDock, { global: { plugins: [i18n] }, attachTo: document.body });
      await nextTick();
      return { dock, wrapper };
    }

    it('isolates the peer’s name and text from the line around them', async () => {
      server.history.set('dm-bob', [
        {
          ...line('m1', 'bob-id', '2025-01-01T10:00:00Z'),
          username: '\u202Ebob',
          text: '\u202Esalut',
        },
      ]);
      const dock = useChatDock();
      await dock.openChatWithPeer('bob-id', '\u202Ebob');
      const wrapper = mount(ChatDock, { global: { plugins: [i18n] }, attachTo: document.body });
      expect(await waitUntil(() => dock.sessions[0]?.messages.length === 1)).toBe(true);
      await nextTick();
      const shown = wrapper.get('[data-chat-line]');
      expect(shown.get('[data-chat-name]').element.localName).toBe('bdi');
      expect(shown.get('[data-chat-name]').text()).toBe('\u202Ebob');
      expect(shown.get('[data-chat-text]').element.localName).toBe('bdi');
      expect(wrapper.get('[data-chat-panel] h3 bdi').text()).toBe('\u202Ebob');
      expect(wrapper.get('[data-chat-tab] bdi').text()).toBe('\u202Ebob');
      wrapper.unmount();
    });

    it('sends the trimmed text on Enter and clears the input; spaces send nothing', async () => {
      const { wrapper } = await mountDock();
      const input = wrapper.get('[data-chat-input]');
      await input.setValue('   ');
      await input.trigger('keydown', { key: 'Enter' });
      expect(server.sent).toEqual([]);
      expect((input.element as HTMLInputElement).value).toBe('   ');
      await input.setValue('  salut  ');
      await input.trigger('keydown', { key: 'Enter', shiftKey: true });
      expect(server.sent).toEqual([]);
      await input.trigger('keydown', { key: 'Enter' });
      expect(server.sent).toEqual([{ channelId: 'dm-bob', text: 'salut' }]);
      expect((input.element as HTMLInputElement).value).toBe('');
      wrapper.unmount();
    });

    it('puts the text back when sending fails', async () => {
      server.failSend = true;
      const { wrapper } = await mountDock();
      const input = wrapper.get('[data-chat-input]');
      await input.setValue('perdu ?');
      await input.trigger('keydown', { key: 'Enter' });
      await waitUntil(() => (input.element as HTMLInputElement).value === 'perdu ?');
      expect((input.element as HTMLInputElement).value).toBe('perdu ?');
      wrapper.unmount();
    });

    it('reads each line as [time] name: text, with --:-- for a missing time', async () => {
      const { dock, wrapper } = await mountDock();
      dock.ingestChannelMessage('dm-bob', line('m1', me, '', 'coucou'));
      dock.ingestChannelMessage('dm-bob', { ...line('m2', 'bob-id', '', 'hé'), username: '' });
      await nextTick();
      const lines = wrapper.findAll('[data-chat-line]').map((l) => l.text().replace(/\s+/g, ' '));
      expect(lines).toEqual(['[--:--] Moi: coucou', '[--:--] Ami: hé']);
      wrapper.unmount();
    });

    it('marks the unread lines on the tab of a shut panel, and opens it only on a press', async () => {
      const dock = useChatDock();
      const wrapper = mount(ChatDock, { global: { plugins: [i18n] }, attachTo: document.body });
      dock.ingestChannelMessage('dm-bob', line('m1', 'bob-id', '2025-01-01T10:00:00Z'));
      dock.ingestChannelMessage('dm-bob', line('m2', 'bob-id', '2025-01-01T10:00:01Z'));
      await nextTick();
      expect(wrapper.find('[data-chat-panel]').exists()).toBe(false);
      expect(wrapper.get('[data-chat-tab] [data-chat-unread]').text()).toBe('2');
      await wrapper.get('[data-chat-tab] button[aria-expanded]').trigger('click');
      expect(wrapper.find('[data-chat-panel]').exists()).toBe(true);
      expect(wrapper.find('[data-chat-unread]').exists()).toBe(false);
      wrapper.unmount();
    });

    it('closes the panel only from its header, and the conversation from its tab', async () => {
      const { dock, wrapper } = await mountDock();
      await wrapper.get('[data-action="close-panel"]').trigger('click');
      expect(dock.sessions[0]?.panelOpen).toBe(false);
      expect(wrapper.find('[data-chat-panel]').exists()).toBe(false);
      await wrapper.get('[data-action="close-conversation"]').trigger('click');
      expect(dock.sessions).toHaveLength(0);
      expect(wrapper.find('[data-chat-tabs]').exists()).toBe(false);
      wrapper.unmount();
    });
  });

  it.each([
    ['2025-01-01T09:05:00', '09:05'],
    ['', '--:--'],
    ['not a time', '--:--'],
  ])('writes the time %j as %s', (time, text) => {
    expect(chatClock(time)).toBe(text);
  });
});

describe('friends ordering', () => {
  const friend = (id: string, username: string, state?: number, online?: boolean): Friend => ({
    user: { id, username, ...(online ? { online } : {}) },
    ...(state === undefined ? {} : { state }),
  });
  const presences: Record<string, PresenceStatus> = {
    b: { version: 1, state: 'solo', tableCode: 'ABC' },
    c: { version: 1, state: 'idle' },
    d: { version: 1, state: 'away' },
    m: { version: 1, state: 'match', matchId: 'match-1' },
  };
  const online = new Set(['b', 'c', 'd', 'm']);
  const groups = () =>
    buildFriendGroups(
      [
        friend('z', 'Zoé'),
        friend('b', 'bruno'),
        friend('c', 'Élise'),
        friend('d', 'david'),
        friend('m', 'Marc'),
        friend('e', 'emma'),
        friend('r', 'rita', 2),
        friend('s', 'sam', 1),
        friend('x', 'xavier', 3),
        { user: { username: 'no id' } },
      ],
      (id) => online.has(id),
      (id) => presences[id] ?? null,
    );

  it('groups by relationship and presence, each group sorted ignoring case and accents', () => {
    expect(groups().map((g) => [g.id, g.entries.map((e) => e.userId)])).toEqual([
      ['requests', ['r']],
      ['playing', ['b', 'm']],
      ['online', ['d', 'c']],
      ['offline', ['e', 'z']],
      ['sent', ['s']],
      ['blocked', ['x']],
    ]);
  });

  it('filters by name ignoring case', () => {
    const found = filterFriendGroups(groups(), '  ÉLI ');
    expect(found.flatMap((g) => g.entries.map((e) => e.userId))).toEqual(['c']);
    expect(filterFriendGroups(groups(), ' ')).toEqual(groups());
  });

  it('shows the dot and second line of each group', () => {
    const all = groups();
    const entry = (id: string) => {
      const found = all.flatMap((g) => g.entries).find((e) => e.userId === id);
      if (found === undefined) throw new Error(`no entry ${id}`);
      return found;
    };
    const t = (key: string) => i18n.global.t(key);
    expect(rowAvatarStatus('online', entry('c'))).toBe('online');
    expect(rowAvatarStatus('online', entry('d'))).toBe('away');
    expect(rowSecondLine('online', entry('d'), t, (c) => c)).toBe('Absent');
    // The table's name is the catalogue's: isolated from the program's words.
    expect(rowSecondLine('playing', entry('b'), t, (c) => c)).toBe('En solo · \u2068ABC\u2069');
    expect(rowSecondLine('requests', entry('r'), t, (c) => c)).toBe('Veut être votre ami');
    expect(rowAvatarStatus('sent', entry('s'))).toBeNull();
  });

  it("offers no join nor invite for a friend already in the player's own match", () => {
    const all = groups();
    const marc = all.flatMap((g) => g.entries).find((e) => e.userId === 'm');
    if (marc === undefined) throw new Error('no entry m');
    expect(rowMenu(marc, 'match-1', ['m'])).toEqual({
      openChat: true,
      joinMatch: false,
      invite: false,
    });
    expect(rowMenu(marc, null, [])).toEqual({ openChat: true, joinMatch: true, invite: false });
    expect(rowMenu(marc, 'match-2', ['me'])).toEqual({
      openChat: true,
      joinMatch: true,
      invite: true,
    });
  });

  it.each([
    [{ user: { username: 'u', display_name: 'd', id: 'i' } }, 'u'],
    [{ user: { display_name: 'd', id: 'i' } }, 'd'],
    [{ user: { id: 'i' } }, 'i'],
    [{}, '?'],
  ] as [Friend, string][])('names %o as %s', (value, name) => {
    expect(friendDisplayName(value)).toBe(name);
  });
});

describe('friend row', () => {
  const entry = (online: boolean) => ({
    friend: { user: { id: 'bob-id', username: 'bob' }, state: 0 } as Friend,
    userId: 'bob-id',
    name: 'bob',
    online,
    presence: null,
  });
  const mountRow = (group: 'online' | 'offline' | 'requests', unread = 0) =>
    mount(FriendRow, {
      props: {
        group,
        entry: entry(group !== 'offline'),
        busy: false,
        ownMatchId: null,
        ownMatchPlayers: [],
        tableName: (code: string) => code,
        unread,
      },
      global: { plugins: [i18n] },
    });

  it.each([
    ['online', 'chat'],
    ['offline', 'profile'],
  ] as const)('opens on a click on a friend %s: %s', async (group, action) => {
    const row = mountRow(group);
    await row.get('[data-friend-name]').trigger('click');
    expect(Object.keys(row.emitted())).toContain(action);
    expect(row.emitted(action)).toHaveLength(1);
  });

  it('leaves the click on its buttons to them', async () => {
    const row = mountRow('online');
    await row.get('[data-action="menu"]').trigger('click');
    expect(row.emitted('chat')).toBeUndefined();
    const request = mountRow('requests');
    await request.get('[data-action="accept"]').trigger('click');
    expect(request.emitted('accept')).toHaveLength(1);
    expect(request.emitted('chat')).toBeUndefined();
  });

  // A button with a popup is exposed by the engine as a combo box: the menu button says only
  // that it is expanded and which menu it shows.
  it('opens its menu from a button that is not a popup button, and points at the menu', async () => {
    const row = mountRow('online');
    const button = row.get('[data-action="menu"]');
    expect(button.attributes('aria-haspopup')).toBeUndefined();
    expect(button.attributes('aria-expanded')).toBe('false');
    await button.trigger('click');
    const menu = row.get('[role="menu"]');
    expect(button.attributes('aria-expanded')).toBe('true');
    expect(button.attributes('aria-controls')).toBe(menu.attributes('id'));
    row.unmount();
  });

  it('marks the unread lines, and nothing when there are none', () => {
    expect(mountRow('online').find('[data-friend-unread]').exists()).toBe(false);
    const badge = mountRow('online', 3).get('[data-friend-unread]');
    expect(badge.text()).toBe('3');
    expect(badge.attributes('aria-label')).toBe('3 messages non lus');
    expect(mountRow('online', 1).get('[data-friend-unread]').attributes('aria-label')).toBe(
      '1 message non lu',
    );
  });
});

describe('chat panel places', () => {
  // A 1280 px window leaves 1008 px left of the 17 rem sidebar.
  it.each([
    { open: 1, width: 1008, lefts: [12] },
    { open: 2, width: 1008, lefts: [12, 376] },
    { open: 3, width: 1008, lefts: [12, 328, 644] },
    { open: 5, width: 1008, lefts: [12, 170, 328, 486, 644] },
    { open: 2, width: 300, lefts: [12, 12] },
  ])('$open open in $width px: $lefts', ({ open, width, lefts }) => {
    const places = chatPanelPlaces(open, { left: 0, width });
    expect(places.map((place) => place.left)).toEqual(lefts);
    for (const place of places) expect(place.left + place.width).toBeLessThanOrEqual(width - 12);
  });
});

describe('empty chat dock', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
  });

  it.each([
    [false, null],
    [true, 'Vos conversations avec vos amis s’ouvrent ici.'],
  ])('with showEmpty %s shows the strip %j while no conversation is open', (showEmpty, text) => {
    const wrapper = mount(ChatDock, { props: { showEmpty }, global: { plugins: [i18n] } });
    const strip = wrapper.find('[data-chat-placeholder]');
    expect(strip.exists() ? strip.text() : null).toBe(text);
    wrapper.unmount();
  });
});
