// Leaderboard reads of the game-server store; without a connection every read is empty.
import type { Client, Session } from '@heroiclabs/nakama-js';
import { normalizeGameServerError } from './errors';
import type { LeaderboardRecord } from './leaderboard-rows';

interface LeaderboardPage {
  records: LeaderboardRecord[];
  next_cursor?: string;
  prev_cursor?: string;
  owner_records?: LeaderboardRecord[];
}

interface ReadContext {
  live: () => { client: Client; session: Session } | null;
}

const empty = (): LeaderboardPage => ({ records: [] });

const globalLeaderboardId = (tableCode: string) => `global_${tableCode}`;

export function createLeaderboardReads(context: ReadContext) {
  async function read(
    work: (live: { client: Client; session: Session }) => Promise<LeaderboardPage>,
  ): Promise<LeaderboardPage> {
    const live = context.live();
    if (live === null) return empty();
    try {
      const page = await work(live);
      return { ...page, records: page.records };
    } catch (error) {
      throw await normalizeGameServerError(error);
    }
  }

  const listLeaderboardPageById = (id: string, limit = 3, cursor?: string) =>
    read(async ({ client, session }) => {
      const answer = await client.listLeaderboardRecords(session, id, undefined, limit, cursor);
      return { ...answer, records: answer.records ?? [] };
    });

  // The client takes the expiry before the cursor here.
  const listLeaderboardPageAroundOwnerById = (
    id: string,
    ownerId: string,
    limit = 5,
    cursor?: string,
  ) =>
    read(async ({ client, session }) => {
      const answer = await client.listLeaderboardRecordsAroundOwner(
        session,
        id,
        ownerId,
        limit,
        undefined,
        cursor,
      );
      return { ...answer, records: answer.records ?? [] };
    });

  const getLeaderboardRecordsById = async (id: string, limit = 3) =>
    (await listLeaderboardPageById(id, limit)).records;
  const getLeaderboardRecordsAroundOwnerById = async (id: string, ownerId: string, limit = 5) =>
    (await listLeaderboardPageAroundOwnerById(id, ownerId, limit)).records;
  const getTopLeaderboardRecords = (tableCode: string, limit = 3) =>
    getLeaderboardRecordsById(globalLeaderboardId(tableCode), limit);
  const getLeaderboardRecordsAroundOwner = (tableCode: string, ownerId: string, limit = 5) =>
    getLeaderboardRecordsAroundOwnerById(globalLeaderboardId(tableCode), ownerId, limit);

  return {
    getTopLeaderboardRecords,
    getLeaderboardRecordsAroundOwner,
    getLeaderboardRecordsById,
    getLeaderboardRecordsAroundOwnerById,
    listLeaderboardPageById,
    listLeaderboardPageAroundOwnerById,
  };
}
