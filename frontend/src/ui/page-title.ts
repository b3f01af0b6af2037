// The document's title names the page shown, in the interface's language.
type Translate = (key: string, values?: Record<string, unknown>) => string;

const pageKeys: Record<string, string> = {
  boot: 'boot',
  setup: 'setup',
  login: 'login',
  'main-home': 'home',
  'main-library': 'library',
  'main-table': 'table',
  'main-play': 'play',
  'main-store': 'store',
  'main-competition': 'competition',
  'main-advent': 'advent',
  'main-profile': 'profile',
  'main-settings': 'settings',
  'nakama-match': 'match',
  'console-home': 'home',
  'console-library': 'library',
  'console-table': 'table',
  'console-store': 'store',
  'console-store-browse': 'store',
  'console-online-create': 'newMatch',
  'console-match': 'match',
  'console-competition': 'competition',
  'console-advent': 'advent',
  'console-friends': 'friends',
  'console-profile': 'profile',
  'console-player': 'profile',
  'console-settings': 'settings',
};

// The player page has no name of its own; its path says what it is.
export function pageTitle(name: string | null, path: string, t: Translate): string {
  const key = name === null ? (path.startsWith('/play') ? 'player' : null) : pageKeys[name];
  if (key === undefined || key === null) return t('common.appName');
  return t('pageTitle.format', { page: t(`pageTitle.${key}`) });
}
