// English texts, with exactly the keys and placeholders of fr.ts.
import type fr from './fr';

type Catalogue<T> = { [K in keyof T]: T[K] extends string ? string : Catalogue<T[K]> };

const en: Catalogue<typeof fr> = {
  common: {
    appName: 'Tavrix',
    close: 'Close',
    cancel: 'Cancel',
    ok: 'Ok',
    yes: 'Yes',
    no: 'No',
    loading: 'Loading…',
    retry: 'Retry',
    quit: 'Quit',
    place: 'Rank',
    player: 'Player',
    score: 'Score',
    unassigned: 'Unassigned',
  },
  window: {
    minimize: 'Minimize',
    maximize: 'Maximize or restore',
    close: 'Close',
  },
  maintenance: {
    title: 'Maintenance in progress',
    defaultMessage:
      'The Tavrix servers are under maintenance.\nThe service will be back shortly, thank you for your patience.',
  },
  console: {
    suspendedBanner: 'Console mode is paused on this screen; it resumes afterwards.',
  },
  dialogs: {
    error: 'Error',
    warning: 'Warning',
    success: 'Success',
    info: 'Information',
  },
  errors: {
    unexpected: 'An unexpected error occurred: {cause}',
    nakama: {
      notConnected: 'Not connected to the game server.',
    },
  },
  // Game server: connection, presence, invitations, tournaments and leaderboards.
  presence: {
    offline: 'Offline',
    online: 'Online',
    solo: 'In solo',
    lobby: 'In lobby',
    match: 'In a match',
    away: 'Away',
  },
  tournament: {
    notRegistered: 'You are not registered for this tournament, or it cannot be played.',
    ended: 'This tournament has ended.',
    wrongTable: 'This table is not part of the tournament.',
    startFailed: 'The tournament game could not be started.',
  },
  match: {
    invite: {
      received: '{name} invites you to a match',
      join: 'Join',
    },
  },
  solo: {
    leaderboardEmpty: 'No scores yet.',
    leaderboardNotRanked: 'Not ranked',
    leaderboardRanks: 'Ranks {first} to {last}',
    leaderboardMyPosition: 'My position',
    leaderboardPrevious: 'Previous page',
    leaderboardNext: 'Next page',
    unknownPlayer: 'Unknown player',
  },
};

export default en;
