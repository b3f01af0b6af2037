import { describe, expect, it } from 'vitest';
import { reportableState, reportableStates } from './crash-reporter';

const personal = [
  'brouillon non envoyé à bob',
  'salut, on joue ce soir ?',
  'alice@example.org',
  'AliceDu75',
  'eyJhbGciOiJIUzI1NiJ9.secret-session-token',
  'C:\\Users\\Alice Martin\\VPX\\VPinballX64.exe',
];

// Every key of every store filled with the values above, as a list, a record and a text.
function hostileState(keys: readonly string[]): Record<string, unknown> {
  const state: Record<string, unknown> = {};
  keys.forEach((key, index) => {
    const text = personal[index % personal.length] ?? '';
    state[key] =
      index % 3 === 0 ? text : index % 3 === 1 ? [{ text, by: { email: text } }] : { [text]: text };
  });
  return state;
}

const storeKeys: Record<string, readonly string[]> = {
  appState: [
    'activeMenu',
    'isBooted',
    'userProfile',
    'installationManifest',
    'lastPlayedTableCode',
  ],
  locale: ['locale', 'ready'],
  colorScheme: ['scheme', 'ready'],
  consoleMode: ['active', 'displayMode', 'suspended', 'ready'],
  maintenanceMode: ['isMaintenanceActive', 'maintenanceMessage', 'isChecking', 'hasFetchedOnce'],
  chatDock: ['sessions', 'drafts'],
  nakamaState: [
    'connected',
    'nakamaUser',
    'session',
    'reconnecting',
    'socketGeneration',
    'friends',
    'friendsError',
    'dmChannelIdByPeerUserId',
    'friendUserSearchResults',
    'activeMatchId',
  ],
  onlineMatch: [
    'matchId',
    'joinCode',
    'hasLeftMatch',
    'liveRanking',
    'joinError',
    'countdownSeconds',
  ],
  matchRoomChat: ['messages', 'draft'],
  virtualKeyboard: ['value', 'open'],
  avatars: ['urls'],
  appLogs: ['lines'],
  someFutureStore: ['anything', 'email', 'token'],
};

describe('the state a crash report carries', () => {
  it('holds none of the drafts, messages, addresses, names, paths or tokens of any store', () => {
    const states = Object.fromEntries(
      Object.entries(storeKeys).map(([id, keys]) => [id, hostileState(keys)]),
    );
    const sent = JSON.stringify(reportableStates(states));
    for (const value of personal) expect(sent).not.toContain(value);
    for (const value of ['Alice', 'bob', '@', 'eyJ', 'Users']) expect(sent).not.toContain(value);
  });

  it('keeps the flags, counts and modes that explain a fault', () => {
    const states = {
      appState: {
        activeMenu: 'main-library',
        isBooted: true,
        userProfile: { username: 'AliceDu75', email: 'alice@example.org' },
        installationManifest: [{ code: 'afm' }, { code: 'tz' }],
      },
      locale: { locale: 'en', ready: true },
      chatDock: { sessions: [{ peerLabel: 'bob', messages: [] }], drafts: { u1: 'salut' } },
      nakamaState: {
        connected: false,
        reconnecting: true,
        socketGeneration: 4,
        friends: [1, 2, 3],
      },
      onlineMatch: { countdownSeconds: 5, joinCode: 'K3Y9' },
      someFutureStore: { flag: true },
    };
    expect(reportableStates(states)).toEqual({
      appState: { activeMenu: 'main-library', isBooted: true, installationManifest: 2 },
      locale: { locale: 'en', ready: true },
      chatDock: { sessions: 1 },
      nakamaState: { reconnecting: true, socketGeneration: 4, friends: 3 },
      onlineMatch: { countdownSeconds: 5 },
    });
  });

  it.each([
    ['a mode that is a sentence', { locale: 'tout le monde sait que bob' }, {}],
    ['a flag that holds a text', { ready: 'alice@example.org' }, {}],
    ['a flag that holds a list', { locale: 'fr', ready: ['x'] }, { locale: 'fr' }],
  ])('leaves out %s', (_case, state, kept) => {
    expect(reportableState('locale', state)).toEqual(kept);
  });
});
