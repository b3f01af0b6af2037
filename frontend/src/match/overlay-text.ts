// The texts of the match overlays drawn over VPX: the wait overlay while every player's
// table loads, and the ranking block of the in-game overlay.
import { formatLeaderboardScore } from '../online';
import { cutName } from '../play';
import type { MatchPlayer, RankingRow } from './snapshot';
import { matchIdForDisplay } from './match-texts';

export function waitOverlayBody(state: {
  matchId: string | null;
  tableName: string | null;
  players: readonly MatchPlayer[];
  hostId: string | null;
  ownUserId: string | null;
  translate: (key: string, values?: Record<string, unknown>) => string;
}): string {
  const { translate } = state;
  const ready = state.players.filter((p) => p.game_ready === true).length;
  const lines = [
    `ID: ${matchIdForDisplay(state.matchId)}`,
    translate('match.overlayBody.table', { name: state.tableName || '—' }),
    translate('match.overlayBody.ready', { ready, total: state.players.length }),
    translate('match.overlayBody.loading'),
  ];
  if (state.players.length === 0) lines.push(`  · ${translate('common.dash')}`);
  for (const player of state.players) {
    let line = `  ${player.game_ready === true ? '✓' : '○'} ${cutName(player.username || player.user_id, 20)}`;
    if (player.user_id === state.hostId) line += ` (${translate('common.host')})`;
    if (player.user_id === state.ownUserId) line += ` (${translate('common.you')})`;
    lines.push(line);
  }
  return lines.join('\n');
}

export function rankingBlock(
  rows: readonly RankingRow[],
  ownUserId: string | null,
  translate: (key: string) => string,
): string {
  if (rows.length === 0) return translate('nakama.leaderboard.waiting');
  const lines = [
    `#\t${translate('common.rank')}\t${translate('common.player')}\t${translate('common.score')}`,
  ];
  for (const row of rows) {
    const mark = row.user_id === ownUserId ? '>' : ' ';
    const name = cutName(row.username?.trim() || row.user_id || '?', 22);
    lines.push(`${mark}\t${String(row.position)}\t${name}\t${formatLeaderboardScore(row.score)}`);
  }
  return lines.join('\n');
}
