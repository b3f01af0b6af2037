// Playing a tournament from the console: join it first unless the player is in already (or
// the caller says the tournament registers players itself), then start the game on its
// table, offering the install first when the table is missing. A tournament without a
// table goes to the tournament play.
import { t } from '../../i18n';
import type { Tournament } from '..';
import { useTableInstallPrompt } from '../../install';
import { useSoloPlay, useTournamentPlay } from '../../play';
import { useAppState } from '../../app-state/app-state';
import { useConsoleDialogs } from '../../console-kit/dialogs/console-dialogs';
import { isJoined, useConsoleTournaments } from './console-tournaments';

interface PlayTournamentOptions {
  /** False for tournaments that register their players on their own (advent doors). */
  participate?: boolean;
}

export function useConsolePlayTournament() {
  const tournaments = useConsoleTournaments();
  const dialogs = useConsoleDialogs();
  const appState = useAppState();
  const solo = useSoloPlay();
  const { playTournament } = useTournamentPlay();
  const prompt = useTableInstallPrompt();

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

  // True once the table is here, after the install prompt when it was missing.
  async function installed(record: Tournament): Promise<boolean> {
    const code = record.game.code;
    if (isInstalled(code)) return true;
    await prompt.promptInstallTable(code, {
      tableName: record.game.name || code,
      respectDismiss: false,
      descriptionKey: 'tournament.tableInstall.description',
    });
    return isInstalled(code);
  }

  async function play(tournament: Tournament, options: PlayTournamentOptions = {}): Promise<void> {
    try {
      const record = await joined(tournament, options);
      if (record === null) return;
      const code = record.game.code;
      if (code === '') {
        await playTournament(record);
      } else if (await installed(record)) {
        await solo.startGame(code, { tournamentId: record.publicId });
      }
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      await dialogs.showMessage('error', t('console.dialogs.titles.error'), message);
    }
  }

  return { play };
}
