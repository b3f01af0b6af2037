// Score sessions of the game-server store: open a session for the running ROM, register
// its nonce with the native side, submit each snapshot with the token of the previous
// answer, close the session.
import { ref } from 'vue';
import { t } from '../i18n';
import { notifyError, notifyWarning } from '../i18n/notices';
import { errorToText } from '../lib/error-utils';
import { nativeCommands } from '../native/commands';
import type { RamdumpSignature } from '../native/types';

interface ScoreSessionContext {
  log: (message: string) => void;
  httpRpc: (
    id: string,
    payload: object,
    options?: { strict?: boolean; quiet?: boolean },
  ) => Promise<Record<string, unknown> | null>;
  isLive: () => boolean;
}

interface SubmitOptions {
  seq?: number;
  signature?: RamdumpSignature;
}

const nonBlank = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() !== '' ? value : null;

const shown = (value: unknown): string =>
  value === undefined || value === null ? '—' : errorToText(value);

// The answer as a log line may show, without the upload token and the nonce.
function loggableStartAnswer(answer: Record<string, unknown> | null): string {
  if (answer === null) return 'null';
  const rest = { ...answer };
  delete rest['upload_token'];
  delete rest['session_nonce'];
  return JSON.stringify(rest);
}

function tournamentStartNoticeKey(errorText: string): string {
  const text = errorText.toLowerCase();
  if (text.includes('not playable') || text.includes('not registered')) {
    return 'tournament.notRegistered';
  }
  if (text.includes('outside play window') || text.includes('gone')) return 'tournament.ended';
  if (text.includes('game_code mismatch')) return 'tournament.wrongTable';
  return 'tournament.startFailed';
}

export function createScoreSessions(context: ScoreSessionContext) {
  const { log, httpRpc } = context;
  const soloScoreToken = ref<string | null>(null);
  const soloRom = ref<string | null>(null);
  const soloSessionId = ref<string | null>(null);
  const currentSoloSequence = ref(0);
  const activeTournamentId = ref<string | null>(null);
  const matchScoreToken = ref<string | null>(null);
  const matchRom = ref<string | null>(null);
  const matchSessionId = ref<string | null>(null);
  // The match of the score session; match membership (activeMatchId) stays with the
  // join and the leave, so that a reset here never stops a rejoin.
  const scoreMatchId = ref<string | null>(null);
  const currentMatchSequence = ref(0);
  const ramdumpEpoch = ref<number | null>(null);
  // Raised by every open and reset: an answer is applied only to the session that sent it.
  const sessionNumber = { solo: 0, match: 0 };
  const isCurrent = (kind: 'solo' | 'match', mine: number) => sessionNumber[kind] === mine;

  function staleAnswer(rpc: string, seq: number): void {
    log(`${rpc} answer for seq=${String(seq)} dropped (session no longer open)`);
  }

  // The snapshots of one game tell of a lost connection once, not every two seconds.
  let soloOfflineTold = false;

  async function requireLive({ once = false }: { once?: boolean } = {}): Promise<void> {
    if (context.isLive()) return;
    log('nakama not connected');
    if (!once || !soloOfflineTold) {
      if (once) soloOfflineTold = true;
      await notifyError(t('errors.nakama.notConnected'));
    }
    throw new Error('Not connected to Nakama');
  }

  // The native side numbers the snapshots of this session; a failure leaves no epoch.
  async function registerNonce(nonce: unknown): Promise<void> {
    const trimmed = typeof nonce === 'string' && nonce.trim() !== '' ? nonce.trim() : null;
    try {
      const epoch = await nativeCommands.setRamdumpSession(trimmed);
      ramdumpEpoch.value = typeof epoch === 'number' ? epoch : null;
    } catch {
      ramdumpEpoch.value = null;
    }
  }

  async function startSoloGame(
    rom: string,
    options: { mode?: string; tournamentId?: string | null } = {},
  ): Promise<void> {
    const tournamentId =
      options.mode === 'tournament' && nonBlank(options.tournamentId) !== null
        ? (options.tournamentId ?? null)
        : null;
    log(tournamentId !== null ? 'Starting tournament solo game' : 'Starting solo game');
    await requireLive();
    sessionNumber.solo += 1;
    soloOfflineTold = false;
    const mine = sessionNumber.solo;
    soloSessionId.value = null;
    soloRom.value = rom;
    activeTournamentId.value = tournamentId;
    log('Sending start solo game RPC');
    const payload =
      tournamentId !== null ? { rom, mode: 'tournament', tournament_id: tournamentId } : { rom };
    let answer: Record<string, unknown> | null;
    try {
      answer = await httpRpc('start_solo_game_rpc', payload, { strict: false, quiet: true });
    } catch (error) {
      const text = errorToText(error);
      log(`start_solo_game_rpc threw: ${text}`);
      if (tournamentId !== null) {
        activeTournamentId.value = null;
        await notifyError(t(tournamentStartNoticeKey(text)));
      }
      throw error;
    }
    log(`Start solo game RPC raw result: ${loggableStartAnswer(answer)}`);
    const token = nonBlank(answer?.['upload_token']);
    const sessionId = nonBlank(answer?.['game_session_id']);
    if (token === null || sessionId === null) {
      log('Invalid start_solo_game_rpc payload');
      if (tournamentId !== null) {
        activeTournamentId.value = null;
        await notifyError(t('tournament.startFailed'));
        throw new Error('Tournament start rejected');
      }
      throw new Error('Invalid start_solo_game_rpc payload');
    }
    if (!isCurrent('solo', mine)) throw new Error('Solo session reset while starting');
    const nonce = answer?.['session_nonce'];
    await registerNonce(nonce);
    if (!isCurrent('solo', mine)) throw new Error('Solo session reset while starting');
    log(`Setting solo score token (signed dumps: ${nonBlank(nonce) !== null ? 'yes' : 'no'})`);
    soloSessionId.value = sessionId;
    soloScoreToken.value = token;
    currentSoloSequence.value = 1;
  }

  function okLine(rpc: string, seq: number, sessionId: string, answer: Record<string, unknown>) {
    log(
      `${rpc} OK seq=${String(seq)} session=${sessionId} status=${shown(answer['status'])} can_send_score=${shown(answer['can_send_score'])}`,
    );
  }

  function submission(dump: string, seq: number, options: SubmitOptions) {
    return {
      file: dump,
      seq,
      ...(options.signature ? { signature: options.signature } : {}),
    };
  }

  async function sendSoloScore(dump: string, options: SubmitOptions = {}): Promise<number | null> {
    await requireLive({ once: true });
    const token = soloScoreToken.value;
    const sessionId = soloSessionId.value;
    const rom = soloRom.value;
    if (token === null || sessionId === null || rom === null) {
      log('Missing solo session state before submit');
      throw new Error('Missing solo session state');
    }
    const seq = options.seq ?? currentSoloSequence.value;
    const mine = sessionNumber.solo;
    const answer = await httpRpc(
      'submit_solo_score_rpc',
      { upload_token: token, game_session_id: sessionId, rom, ...submission(dump, seq, options) },
      { strict: false, quiet: true },
    );
    if (!isCurrent('solo', mine)) {
      staleAnswer('submit_solo_score_rpc', seq);
      return null;
    }
    if (answer?.['status'] === 'grace_retry') {
      log(`submit_solo_score_rpc grace_retry seq=${String(seq)} (session already closed)`);
      return null;
    }
    const next = nonBlank(answer?.['upload_token']);
    if (answer === null || next === null) {
      log('Invalid submit_solo_score_rpc payload');
      return null;
    }
    if (answer['tournament_closed'] === true && activeTournamentId.value !== null) {
      log('Tournament window closed during solo submit');
      activeTournamentId.value = null;
      await notifyWarning(t('tournament.ended'));
    }
    soloScoreToken.value = next;
    if (options.seq === undefined || seq >= currentSoloSequence.value) {
      currentSoloSequence.value = seq + 1;
    }
    okLine('submit_solo_score_rpc', seq, sessionId, answer);
    const scored = answer['score'];
    return typeof scored === 'number' && Number.isFinite(scored) ? scored : null;
  }

  async function endSoloGame(): Promise<void> {
    if (!context.isLive() || soloSessionId.value === null || soloScoreToken.value === null) return;
    await httpRpc(
      'end_solo_game_rpc',
      { game_session_id: soloSessionId.value, upload_token: soloScoreToken.value },
      { strict: false },
    );
  }

  function resetSoloState(): void {
    sessionNumber.solo += 1;
    soloOfflineTold = false;
    soloScoreToken.value = null;
    soloRom.value = null;
    soloSessionId.value = null;
    activeTournamentId.value = null;
    currentSoloSequence.value = 0;
    log('Solo state reset');
  }

  async function startMatchGame(matchId: string, rom: string): Promise<void> {
    sessionNumber.match += 1;
    const mine = sessionNumber.match;
    matchSessionId.value = null;
    matchRom.value = rom;
    scoreMatchId.value = matchId;
    const answer = await httpRpc('start_match_game_rpc', { match_id: matchId, rom });
    const token = nonBlank(answer?.['upload_token']);
    const sessionId = nonBlank(answer?.['game_session_id']);
    if (token === null || sessionId === null)
      throw new Error('Invalid start_match_game_rpc payload');
    if (!isCurrent('match', mine)) throw new Error('Match score session reset while starting');
    await registerNonce(answer?.['session_nonce']);
    if (!isCurrent('match', mine)) throw new Error('Match score session reset while starting');
    matchSessionId.value = sessionId;
    matchScoreToken.value = token;
    currentMatchSequence.value = 1;
  }

  async function sendMatchScore(dump: string, options: SubmitOptions = {}): Promise<void> {
    const token = matchScoreToken.value;
    const sessionId = matchSessionId.value;
    const rom = matchRom.value;
    const matchId = scoreMatchId.value;
    if (token === null || sessionId === null || rom === null || matchId === null) {
      throw new Error('Missing match session state');
    }
    const seq = options.seq ?? currentMatchSequence.value;
    const mine = sessionNumber.match;
    const answer = await httpRpc('submit_match_score_rpc', {
      match_id: matchId,
      upload_token: token,
      game_session_id: sessionId,
      rom,
      ...submission(dump, seq, options),
    });
    if (!isCurrent('match', mine)) {
      staleAnswer('submit_match_score_rpc', seq);
      return;
    }
    if (answer?.['status'] === 'grace_retry') {
      log(`submit_match_score_rpc grace_retry seq=${String(seq)} (session already closed)`);
      return;
    }
    const next = nonBlank(answer?.['upload_token']);
    if (answer === null || next === null) throw new Error('Invalid submit_match_score_rpc payload');
    matchScoreToken.value = next;
    if (options.seq === undefined || seq >= currentMatchSequence.value) {
      currentMatchSequence.value = seq + 1;
    }
    okLine('submit_match_score_rpc', seq, sessionId, answer);
  }

  function resetMatchScoreState(): void {
    sessionNumber.match += 1;
    matchScoreToken.value = null;
    matchRom.value = null;
    matchSessionId.value = null;
    scoreMatchId.value = null;
    currentMatchSequence.value = 0;
    log('Match score state reset');
  }

  async function endMatchGame(matchId: string): Promise<void> {
    if (matchSessionId.value === null || matchScoreToken.value === null) return;
    await httpRpc(
      'end_match_game_rpc',
      {
        match_id: matchId,
        game_session_id: matchSessionId.value,
        upload_token: matchScoreToken.value,
      },
      { strict: false },
    );
    resetMatchScoreState();
  }

  return {
    soloScoreToken,
    soloRom,
    soloSessionId,
    currentSoloSequence,
    activeTournamentId,
    matchScoreToken,
    matchRom,
    matchSessionId,
    scoreMatchId,
    currentMatchSequence,
    ramdumpEpoch,
    startSoloGame,
    sendSoloScore,
    endSoloGame,
    resetSoloState,
    startMatchGame,
    sendMatchScore,
    endMatchGame,
    resetMatchScoreState,
  };
}
