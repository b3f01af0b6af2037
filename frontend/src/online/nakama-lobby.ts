// The lobby side's RPCs: the tables playable online, creating, finding and listing
// matches, invitations, history and skill. All go over the socket.
import type { NakamaRpc } from './nakama-rpc';

interface OnlineTable {
  code: string;
  name: string;
}

interface MatchInviteResult {
  user_id: string;
  status: string;
}

export function createNakamaLobby({ socketRpc }: Pick<NakamaRpc, 'socketRpc'>) {
  const listTables = async () => {
    const answer = await socketRpc('list_tables_rpc', {});
    return Array.isArray(answer['tables']) ? (answer['tables'] as OnlineTable[]) : [];
  };
  const createMatchRpc = (args: Record<string, unknown>) => socketRpc('create_match_rpc', args);
  const resolveMatchCode = async (code: string) => {
    const answer = await socketRpc('resolve_match_code_rpc', { join_code: code });
    return typeof answer['match_id'] === 'string' ? answer['match_id'] : null;
  };
  const listPublicMatches = (limit = 20, cursor = '') =>
    socketRpc('list_public_matches_rpc', { limit, cursor });
  const updateMatchSettings = (matchId: string, settings: Record<string, unknown>) =>
    socketRpc('update_match_settings_rpc', { match_id: matchId, settings });
  const inviteToMatch = async (matchId: string, userIds: string[]) => {
    const answer = await socketRpc('invite_to_match_rpc', { match_id: matchId, user_ids: userIds });
    return Array.isArray(answer['results']) ? (answer['results'] as MatchInviteResult[]) : [];
  };
  const listMatchHistory = (limit = 20, cursor = '') =>
    socketRpc('list_match_history_rpc', { limit, cursor });
  const getPlayerSkill = () => socketRpc('get_player_skill_rpc', {});

  return {
    listTables,
    createMatchRpc,
    resolveMatchCode,
    listPublicMatches,
    updateMatchSettings,
    inviteToMatch,
    listMatchHistory,
    getPlayerSkill,
  };
}
