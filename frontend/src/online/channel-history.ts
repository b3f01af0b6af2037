// A channel's latest messages as the server sent them. The client's own history read decodes
// every message's content at once and fails whole on the first that is not JSON; this reads the
// list through the client's request layer and decodes the messages one by one.
import type { Client, Session } from '@heroiclabs/nakama-js';
import { normalizeChatMessage, type ChatMessage } from './nakama-chat';
import { decodedOneByOne, jsonContent } from './server-records';

interface RawChannelMessage {
  message_id?: string;
  sender_id?: string;
  username?: string;
  content?: string;
  create_time?: string;
}

interface ChannelRequests {
  listChannelMessages(
    token: string,
    channelId: string,
    limit?: number,
    forward?: boolean,
  ): Promise<{ messages?: RawChannelMessage[] }>;
}

// The request layer the client reads its own answers with.
function requestsOf(client: Client): ChannelRequests {
  return (client as unknown as { apiClient: ChannelRequests }).apiClient;
}

// As the client does before each request: a session about to expire is refreshed first.
async function freshSession(client: Client, session: Session): Promise<void> {
  const horizon = (Date.now() + client.expiredTimespanMs) / 1000;
  if (client.autoRefreshSession && session.refresh_token && session.isexpired(horizon))
    await client.sessionRefresh(session);
}

export async function readChannelHistory(
  { client, session }: { client: Client; session: Session },
  channelId: string,
  limit: number,
  ownUserId: string | null,
  leftOut: (message: string) => void,
): Promise<ChatMessage[]> {
  await freshSession(client, session);
  const answer = await requestsOf(client).listChannelMessages(
    session.token,
    channelId,
    limit,
    false,
  );
  return decodedOneByOne(
    answer.messages ?? [],
    (raw) => normalizeChatMessage({ ...raw, content: jsonContent(raw.content) }, ownUserId),
    leftOut,
    `A message of channel ${channelId}`,
  );
}
