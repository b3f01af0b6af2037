// Which status the page publishes for what the player is doing.
import type { PresenceStatus } from './codecs';
import type { PresenceSources } from './online-hooks';

export function presenceFor(sources: PresenceSources): PresenceStatus {
  if (sources.soloInPlay || sources.soloStarting) {
    const table = sources.soloTableCode ?? sources.matchTableCode;
    return { version: 1, state: 'solo', ...(table ? { tableCode: table } : {}) };
  }
  if (sources.inMatch && sources.matchId) {
    const inGame = sources.matchPhase === 'IN_GAME' || sources.matchPhase === 'WAIT_FOR_END';
    return {
      version: 1,
      state: inGame ? 'match' : 'lobby',
      matchId: sources.matchId,
      ...(sources.matchTableCode ? { tableCode: sources.matchTableCode } : {}),
    };
  }
  return { version: 1, state: 'idle' };
}
