// The match texts the lobby, the match views and the match overlays share. Each returns a
// catalogue key (with its values) or plain text; the callers translate.
import type { MatchSettings } from './snapshot';

export interface TableName {
  code: string;
  name: string;
}

export interface TextKey {
  key: string;
  values?: Record<string, unknown>;
}

export function matchTitle(
  settings: MatchSettings,
  tables: readonly TableName[],
  translate: (key: string) => string,
): string {
  const own = settings.game_name?.trim() || settings.table_name?.trim();
  if (own) return own;
  const code = settings.table_code?.trim() ?? '';
  if (code !== '') return tables.find((t) => t.code === code)?.name ?? code;
  return translate('match.defaultTitle');
}

export function matchIdForDisplay(id: string | null | undefined): string {
  if (!id) return '—';
  return id.endsWith('.server') ? id.slice(0, -'.server'.length) : id;
}

export function formatClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const minutes = Math.floor(whole / 60);
  return `${String(minutes)}:${String(whole % 60).padStart(2, '0')}`;
}

export function secondsLeft(
  endsAtUnix: number | null,
  fallbackSeconds: number | null,
  nowMs: number = Date.now(),
): number | null {
  if (endsAtUnix !== null) return Math.max(0, Math.floor(endsAtUnix - nowMs / 1000));
  if (fallbackSeconds !== null) return Math.max(0, Math.floor(fallbackSeconds));
  return null;
}

export function remainingText(seconds: number | null): TextKey {
  return seconds === null
    ? { key: 'match.timer.remainingDash' }
    : { key: 'match.timer.remaining', values: { time: formatClock(seconds) } };
}

export const isUrgent = (seconds: number | null): boolean => seconds !== null && seconds <= 60;

export function lobbyStatusKey(state: {
  launchBlockedReason: string | null;
  settingsComplete: boolean;
  playerCount: number;
  everyoneReady: boolean;
}): string | null {
  if (state.launchBlockedReason === 'incomplete_settings') return 'match.lobby.completeSettings';
  if (state.launchBlockedReason === 'not_enough_players') return 'match.lobby.waitingPlayers';
  if (!state.settingsComplete) return 'match.lobby.completeSettings';
  if (state.playerCount < 2) return 'match.lobby.waitingPlayers';
  if (state.everyoneReady) return null;
  return 'match.lobby.waitingReady';
}

const countdownCancelKeys: Record<string, string> = {
  unready: 'match.countdownCancelled.unready',
  not_enough_players: 'match.countdownCancelled.notEnoughPlayers',
  incomplete_settings: 'match.countdownCancelled.incompleteSettings',
  player_left: 'match.countdownCancelled.playerLeft',
};

export function countdownCancelKey(reason: string): string {
  return countdownCancelKeys[reason] ?? 'match.countdownCancelled.default';
}

export function gameStartCancelKey(reason: string): string {
  return reason === 'game_ready_timeout'
    ? 'match.gameStart.cancelledTimeout'
    : 'match.gameStart.cancelledDefault';
}

export function gameStartStatus(state: {
  allGameReady: boolean;
  startDelay: number | null;
  ownTableLoading: boolean;
  gameReadySecondsLeft: number | null;
}): TextKey {
  if (state.allGameReady) {
    return state.startDelay !== null && state.startDelay > 0
      ? { key: 'match.gameStart.startingIn', values: { seconds: state.startDelay } }
      : { key: 'match.gameStart.startingSoon' };
  }
  if (state.ownTableLoading) return { key: 'match.gameStart.loadingTable' };
  if (state.gameReadySecondsLeft === null) return { key: 'match.gameStart.syncingInProgress' };
  return {
    key: 'match.gameStart.syncing',
    values: { time: formatClock(state.gameReadySecondsLeft) },
  };
}
