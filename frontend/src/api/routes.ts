// The service's routes this page calls: name, method and path pattern.
export const apiRoutes = {
  'v1.api.health': { method: 'GET', path: '/api/v1/__health' },
  'v1.api.maintenance': { method: 'GET', path: '/api/v1/__maintenance' },
  'v1.device.registration-token': { method: 'POST', path: '/api/v1/device/registration-token' },
  'v1.device.registration-status': {
    method: 'GET',
    path: '/api/v1/device/registration-status/:deviceToken',
  },
  'v1.device.claim-api-key': { method: 'POST', path: '/api/v1/device/claim-api-key' },
  'v1.account.me': { method: 'GET', path: '/api/v1/me' },
  'v1.account.update_profile': { method: 'PATCH', path: '/api/v1/me' },
  'v1.account.update_avatar': { method: 'POST', path: '/api/v1/me/avatar' },
  'v1.account.destroy_avatar': { method: 'DELETE', path: '/api/v1/me/avatar' },
  'v1.frameworks.latest': { method: 'GET', path: '/api/v1/frameworks/latest' },
  'v1.frameworks.download': { method: 'GET', path: '/api/v1/frameworks/download' },
  'v1.games.with_release': { method: 'GET', path: '/api/v1/games/with-release' },
  'v1.games.recent': { method: 'GET', path: '/api/v1/games/recent' },
  'v1.games.show': { method: 'GET', path: '/api/v1/games/:id' },
  'v1.games.latest_release': { method: 'GET', path: '/api/v1/games/:id/latest-release' },
  'v1.games.get_solo_play_settings': {
    method: 'GET',
    path: '/api/v1/games/:code/solo-play-settings',
  },
  'v1.games.latest_release_nvram': {
    method: 'GET',
    path: '/api/v1/games/:code/latest-release/nvram',
  },
  'v1.games.latest_release_colordmd': {
    method: 'GET',
    path: '/api/v1/games/:code/latest-release/colordmd',
  },
  'v1.news.latest': { method: 'GET', path: '/api/v1/news/latest' },
  'v1.tournaments.active': { method: 'GET', path: '/api/v1/tournaments/active' },
  'v1.tournaments.participate': {
    method: 'POST',
    path: '/api/v1/tournaments/:publicId/participate',
  },
  'v1.seasons.index': { method: 'GET', path: '/api/v1/seasons' },
  'v1.seasons.current': { method: 'GET', path: '/api/v1/seasons/current' },
  'v1.seasons.tournaments': { method: 'GET', path: '/api/v1/seasons/:publicId/tournaments' },
  'v1.seasons.standings': { method: 'GET', path: '/api/v1/seasons/:publicId/standings' },
  'v1.advent.current': { method: 'GET', path: '/api/v1/advent/current' },
  'v1.players.show': { method: 'GET', path: '/api/v1/players/:ref' },
} as const satisfies Record<string, { method: string; path: string }>;

export type ApiRouteName = keyof typeof apiRoutes;

// Fills the :name segments, percent-encoding each value; a missing one is a caller bug.
export function buildPath(pattern: string, params: Record<string, string | number> = {}): string {
  return pattern.replace(/:([A-Za-z_][A-Za-z0-9_]*)/g, (_, name: string) => {
    const value = params[name];
    if (value === undefined) throw new Error(`missing route parameter ${name} for ${pattern}`);
    return encodeURIComponent(String(value));
  });
}
