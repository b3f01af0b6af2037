// Playing a tournament from the console: join it first unless the player is in already (or
// the caller says the tournament registers players itself), then start the game on the
// installed table or hand it to the tournament play, which offers the install first.
import { t } from '../../i18n';
import type { Tournament } from '../../competition';
import { useSoloPlay, useTournamentPlay } from '../../play';
import { useAppState } from '../../stores/appState';
import { useConsoleDialogs } from '../dialogs/console-dialogs';
import { isJoined, useConsoleTournaments } from './console-tournaments';

export interface PlayTournamentOptions {
  /** False for tournaments that register their players on their own (advent doors). */
  participate?: boolean;
}

export function useConsolePlayTournament() {
  const tournaments = useConsoleTournaments();
  const dialogs = useConsoleDialogs();
  const appState = useAppState();
  const solo = useSoloPlay();
  const { playTournament } = useTournamentPlay();

  const isInstalled = (code: string) =>
    appState.installationManifest.some((table) => table.code === code);

  // Null while another join runs: going on would start the game unjoined.
  async function joined(
    tournament: Tournament,
    options: PlayTournamentOptions,
  ): Promise<Tournament | null> {
    if (options.participate === false || isJoined(tournament)) return tournament;
    if (tournaments.participating !== null) return null;
    await tournaments.participate(tournament);
    return tournaments.active.find((entry) => entry.publicId === tournament.publicId) ?? tournament;
  }

  async function play(tournament: Tournament, options: PlayTournamentOptions = {}): Promise<void> {
    try {
      const record = await joined(tournament, options);
      if (record === null) return;
      const code = record.game.code;
      if (code !== '' && isInstalled(code)) {
        await solo.startGame(code, { tournamentId: record.publicId });
      } else {
        await playTournament(record);
      }
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      await dialogs.showMessage('error', t('console.dialogs.titles.error'), message);
    }
  }

  return { play };
}
