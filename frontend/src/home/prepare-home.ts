// What home shows first, asked for while the boot screen is still up once the account is
// known: its views' code, the news and recent tables, the catalogue, the running tournaments
// and the current season. Home then draws from the cache; a failure is the page's to show.
import { loadRouteLocation, type Router } from 'vue-router';
import { api } from '../api/client';
import { queryClient } from '../api/query-client';
import { prefetchCatalogue } from '../catalogue';
import { readCurrentSeasonAhead, refreshActiveTournaments } from '../competition';

export function prepareHome(router: Router): void {
  loadRouteLocation(router.resolve({ name: 'main-home' })).catch((error: unknown) => {
    // The navigation loads it again and reports what fails.
    console.warn('[router] preloading /main/home failed', error);
  });
  for (const route of ['v1.news.latest', 'v1.games.recent'] as const)
    queryClient.query(api.queryOptions(route)).catch(() => undefined);
  void prefetchCatalogue();
  void refreshActiveTournaments();
  void readCurrentSeasonAhead();
}
