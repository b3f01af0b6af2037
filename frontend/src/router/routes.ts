import type { RouteRecordRaw } from 'vue-router';

declare module 'vue-router' {
  interface RouteMeta {
    isPlayer?: boolean;
    fullBleed?: boolean;
    consoleTree?: boolean;
    console?: { section: string; depth: number };
  }
}

const fullBleed = { fullBleed: true };
const section = (name: string, depth: number) => ({ console: { section: name, depth } });

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'boot', component: () => import('../views/BootView.vue') },
  { path: '/setup', name: 'setup', component: () => import('../views/SetupView.vue') },
  { path: '/login', name: 'login', component: () => import('../views/LoginView.vue') },
  {
    path: '/play/solo/:gameCode',
    component: () => import('../views/PlaySoloView.vue'),
    meta: { isPlayer: true },
  },
  {
    path: '/main',
    name: 'main',
    component: () => import('../views/desktop/MainView.vue'),
    children: [
      {
        path: 'home',
        name: 'main-home',
        component: () => import('../views/desktop/MainHomeView.vue'),
        meta: fullBleed,
      },
      {
        path: 'library/:code?',
        name: 'main-library',
        component: () => import('../views/desktop/MainLibraryView.vue'),
        meta: fullBleed,
      },
      {
        path: 'table/:code',
        name: 'main-table',
        component: () => import('../views/desktop/MainTableView.vue'),
        meta: fullBleed,
      },
      {
        path: 'play',
        name: 'main-play',
        component: () => import('../views/desktop/MainPlayView.vue'),
        meta: fullBleed,
      },
      {
        path: 'store',
        name: 'main-store',
        component: () => import('../views/desktop/MainStoreView.vue'),
        meta: fullBleed,
      },
      {
        path: 'store/:code',
        name: 'main-store-table',
        redirect: (to) => ({
          name: 'main-table',
          params: { code: to.params['code'] },
          query: to.query,
        }),
      },
      {
        path: 'competition',
        name: 'main-competition',
        component: () => import('../views/desktop/MainCompetitionView.vue'),
        meta: fullBleed,
      },
      {
        path: 'advent',
        name: 'main-advent',
        component: () => import('../views/desktop/MainAdventView.vue'),
        meta: fullBleed,
      },
      { path: 'achievements', name: 'main-achievements', redirect: { name: 'main-competition' } },
      {
        path: 'season/:publicId',
        name: 'main-season',
        // No params: the competition route has none, and publicId moves to the query.
        redirect: (to) => ({
          name: 'main-competition',
          params: {},
          query: { publicId: to.params['publicId'] },
        }),
      },
      {
        path: 'profile/:ref?',
        name: 'main-profile',
        component: () => import('../views/desktop/MainProfileView.vue'),
        meta: fullBleed,
      },
      {
        path: 'settings',
        name: 'main-settings',
        component: () => import('../views/desktop/MainSettingsView.vue'),
      },
      {
        path: '/nakama/match/:match_id',
        name: 'nakama-match',
        component: () => import('../views/desktop/NakamaMatchView.vue'),
        meta: fullBleed,
      },
    ],
  },
  {
    path: '/console',
    name: 'console',
    component: () => import('../views/console/ConsoleShell.vue'),
    redirect: { name: 'console-home' },
    meta: { consoleTree: true },
    children: [
      {
        path: 'home',
        name: 'console-home',
        component: () => import('../views/console/ConsoleHomeView.vue'),
        meta: section('home', 0),
      },
      {
        path: 'library',
        name: 'console-library',
        component: () => import('../views/console/ConsoleLibraryView.vue'),
        meta: section('library', 0),
      },
      {
        path: 'table/:code',
        name: 'console-table',
        component: () => import('../views/console/ConsoleTableView.vue'),
        meta: section('store', 1),
      },
      {
        path: 'store',
        name: 'console-store',
        component: () => import('../views/console/ConsoleStoreView.vue'),
        meta: section('store', 0),
      },
      {
        path: 'store/browse/:category',
        name: 'console-store-browse',
        component: () => import('../views/console/ConsoleStoreBrowseView.vue'),
        meta: section('store', 1),
      },
      {
        path: 'online/create',
        name: 'console-online-create',
        component: () => import('../views/console/ConsoleOnlineCreateView.vue'),
        meta: section('library', 1),
      },
      {
        path: 'match/:match_id',
        name: 'console-match',
        component: () => import('../views/console/ConsoleMatchView.vue'),
        meta: section('library', 2),
      },
      {
        path: 'competition',
        name: 'console-competition',
        component: () => import('../views/console/ConsoleCompetitionView.vue'),
        meta: section('competition', 0),
      },
      {
        path: 'advent',
        name: 'console-advent',
        component: () => import('../views/console/ConsoleAdventView.vue'),
        meta: section('advent', 0),
      },
      {
        path: 'friends',
        name: 'console-friends',
        component: () => import('../views/console/ConsoleFriendsView.vue'),
        meta: section('friends', 0),
      },
      {
        path: 'profile',
        name: 'console-profile',
        component: () => import('../views/console/ConsoleProfileView.vue'),
        meta: section('profile', 0),
      },
      {
        path: 'player/:ref',
        name: 'console-player',
        component: () => import('../views/console/ConsoleProfileView.vue'),
        meta: section('friends', 1),
      },
      {
        path: 'settings',
        name: 'console-settings',
        component: () => import('../views/console/ConsoleSettingsView.vue'),
        meta: section('settings', 0),
      },
    ],
  },
];
