// Match membership on the socket: join and leave, the op codes sent, the match data
// received, and the rejoin on a new socket.
import type { MatchData, Socket } from '@heroiclabs/nakama-js';
import { ref } from 'vue';
import { errorToText } from '../lib/error-utils';
import { encodeMatchData } from './codecs';
import { normalizeGameServerError } from './errors';
import type { NakamaLink } from './nakama-link';
import { onlineHooks } from './online-hooks';

interface MatchContext {
  link: Pick<NakamaLink, 'socket' | 'requireConnection'>;
  log: (message: string) => void;
}

const joinMetadata = (code: string | null) => (code ? { join_code: code } : undefined);

export function createNakamaMatch({ link, log }: MatchContext) {
  const activeMatchId = ref<string | null>(null);
  // The join code of the active match, carried again when the match is rejoined.
  let activeMatchJoinCode: string | null = null;

  function joinRoomChat(matchId: string): void {
    void onlineHooks.joinMatchRoom(matchId).catch((error: unknown) => {
      log(`joinMatchRoom failed: ${errorToText(error)}`);
    });
  }

  async function rejoinActiveMatch(target: Socket, matchId: string): Promise<void> {
    await target.joinMatch(matchId, undefined, joinMetadata(activeMatchJoinCode));
  }

  async function joinMatch(matchId: string, options: { joinCode?: string | null } = {}) {
    const live = link.requireConnection();
    const code = options.joinCode?.trim() ?? '';
    const previousId = activeMatchId.value;
    const previousCode = activeMatchJoinCode;
    activeMatchId.value = matchId;
    activeMatchJoinCode = code === '' ? null : code;
    try {
      const match = await live.socket.joinMatch(matchId, undefined, joinMetadata(code));
      log(`Joined match ${matchId}`);
      joinRoomChat(matchId);
      return match;
    } catch (error) {
      // A refused join leaves the store where it was.
      activeMatchId.value = previousId;
      activeMatchJoinCode = previousCode;
      throw await normalizeGameServerError(error);
    }
  }

  // The local state goes whatever the socket does: without one there is nothing to leave
  // on the server, and a later connection must not rejoin.
  async function leaveMatch(matchId: string): Promise<void> {
    try {
      if (link.socket.value !== null) await link.socket.value.leaveMatch(matchId);
    } finally {
      if (activeMatchId.value === matchId) {
        activeMatchId.value = null;
        activeMatchJoinCode = null;
      }
      onlineHooks.leaveMatchRoom(matchId);
      log(`Left match ${matchId}`);
    }
  }

  async function sendMatchOp(matchId: string, opCode: number, data?: unknown): Promise<void> {
    const live = link.requireConnection();
    const empty =
      data === undefined ||
      data === null ||
      (typeof data === 'object' && Object.keys(data).length === 0);
    await live.socket.sendMatchState(
      matchId,
      opCode,
      empty ? new Uint8Array(0) : encodeMatchData(data),
    );
  }

  function dispatchMatchData(data: MatchData): void {
    // Empty payloads arrive without data.
    const bytes = (data.data as Uint8Array | undefined) ?? null;
    onlineHooks.dispatchMatchData(data.match_id, data.op_code, bytes);
  }

  return {
    activeMatchId,
    joinMatch,
    leaveMatch,
    sendMatchOp,
    dispatchMatchData,
    rejoinActiveMatch,
    joinRoomChat,
  };
}

export type NakamaMatch = ReturnType<typeof createNakamaMatch>;
