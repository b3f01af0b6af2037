// The solo HUD's leaderboard block: tab-separated columns, ">" on the player's own row.
import { rankOf, type LeaderboardRecord } from '../online';

const hudNameLength = 22;

interface HudHeaders {
  position: string;
  player: string;
  score: string;
}

// Cut by code points, so that a name never ends in half a character.
export function cutName(name: string, length = hudNameLength): string {
  return Array.from(name).slice(0, length).join('');
}

export function hudLeaderboardBlock(
  records: readonly LeaderboardRecord[],
  ownerId: string,
  headers: HudHeaders,
  formatScore: (score: number) => string,
): string {
  const lines = [['#', headers.position, headers.player, headers.score].join('\t')];
  for (const record of records) {
    const rank = rankOf(record);
    const name = record.username?.trim() || record.owner_id || '?';
    const score = record.score ?? 0;
    lines.push(
      [
        record.owner_id === ownerId ? '>' : ' ',
        rank === null ? '—' : String(rank),
        cutName(name),
        formatScore(Number.isFinite(score) ? score : 0),
      ].join('\t'),
    );
  }
  return lines.join('\n');
}

// The score improved when it is a number above the best so far (or the first one).
export function scoreImproved(score: unknown, best: number | null): score is number {
  return typeof score === 'number' && (best === null || score > best);
}
