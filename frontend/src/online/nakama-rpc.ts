// The generic RPC calls of the game server, over the socket or over HTTP; a failure is
// logged and thrown normalised.
import { decodeRpcAnswer } from './codecs';
import { GameServerError, normalizeGameServerError } from './errors';
import type { NakamaLink } from './nakama-link';

interface RpcContext {
  link: Pick<NakamaLink, 'requireConnection'>;
  log: (message: string) => void;
}

interface HttpRpcOptions {
  strict?: boolean;
  quiet?: boolean;
}

export function createNakamaRpc({ link, log }: RpcContext) {
  async function socketRpc(id: string, payload: unknown): Promise<Record<string, unknown>> {
    const live = link.requireConnection();
    try {
      const answer = await live.socket.rpc(id, JSON.stringify(payload));
      const decoded = decodeRpcAnswer(answer);
      if (decoded === null) throw new GameServerError(`Invalid RPC response: ${id}`);
      return decoded;
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      log(`RPC ${id} failed: ${normalized.message}`);
      throw normalized;
    }
  }

  // Over HTTP: the score RPCs carry snapshots far above the socket's message limit.
  async function httpRpc(
    id: string,
    payload: object,
    { strict = true, quiet = false }: HttpRpcOptions = {},
  ): Promise<Record<string, unknown> | null> {
    const live = link.requireConnection();
    try {
      const decoded = decodeRpcAnswer(await live.client.rpc(live.session, id, payload));
      if (decoded === null && strict) throw new GameServerError(`Invalid RPC response: ${id}`);
      return decoded;
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      if (!quiet) log(`RPC ${id} failed: ${normalized.message}`);
      throw normalized;
    }
  }

  return { socketRpc, httpRpc };
}

export type NakamaRpc = ReturnType<typeof createNakamaRpc>;
