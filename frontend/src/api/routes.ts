// The service's routes this page calls: name, method and path pattern.
type Method = 'GET' | 'POST' | 'PATCH' | 'DELETE';

function route<M extends Method, P extends string>(method: M, path: P) {
  return { method, path } as const;
}
const get = <P extends string>(path: P) => route('GET', path);
const post = <P extends string>(path: P) => route('POST', path);

export const apiRoutes = {
  'v1.api.health': get('/api/v1/__health'),
  'v1.api.maintenance': get('/api/v1/__maintenance'),
  'v1.device.registration-token': post('/api/v1/device/registration-token'),
  'v1.device.registration-status': get('/api/v1/device/registration-status/:deviceToken'),
  'v1.device.claim-api-key': post('/api/v1/device/claim-api-key'),
  'v1.account.me': get('/api/v1/me'),
  'v1.account.update_profile': route('PATCH', '/api/v1/me'),
  'v1.account.update_avatar': post('/api/v1/me/avatar'),
  'v1.account.destroy_avatar': route('DELETE', '/api/v1/me/avatar'),
  'v1.frameworks.latest': get('/api/v1/frameworks/latest'),
  'v1.frameworks.download': get('/api/v1/frameworks/download'),
  'v1.games.with_release': get('/api/v1/games/with-release'),
  'v1.games.recent': get('/api/v1/games/recent'),
  'v1.games.show': get('/api/v1/games/:id'),
  'v1.games.latest_release': get('/api/v1/games/:id/latest-release'),
  'v1.games.get_solo_play_settings': get('/api/v1/games/:code/solo-play-settings'),
  'v1.games.latest_release_nvram': get('/api/v1/games/:code/latest-release/nvram'),
  'v1.games.latest_release_colordmd': get('/api/v1/games/:code/latest-release/colordmd'),
  'v1.news.latest': get('/api/v1/news/latest'),
  'v1.tournaments.active': get('/api/v1/tournaments/active'),
  'v1.tournaments.participate': post('/api/v1/tournaments/:publicId/participate'),
  'v1.seasons.index': get('/api/v1/seasons'),
  'v1.seasons.current': get('/api/v1/seasons/current'),
  'v1.seasons.tournaments': get('/api/v1/seasons/:publicId/tournaments'),
  'v1.seasons.standings': get('/api/v1/seasons/:publicId/standings'),
  'v1.advent.current': get('/api/v1/advent/current'),
  'v1.players.show': get('/api/v1/players/:ref'),
} as const satisfies Record<string, { method: Method; path: string }>;

export type ApiRouteName = keyof typeof apiRoutes;

// Fills the :name segments, percent-encoding each value; a missing one is a caller bug.
export function buildPath(pattern: string, params: Record<string, string | number> = {}): string {
  return pattern.replace(/:([A-Za-z_][A-Za-z0-9_]*)/g, (_, name: string) => {
    const value = params[name];
    if (value === undefined) throw new Error(`missing route parameter ${name} for ${pattern}`);
    return encodeURIComponent(String(value));
  });
}
