// Entering a tournament: its table's page in tournament mode, after the install prompt
// when the table is missing; a tournament without a table opens the play hub.
import { useRouter } from 'vue-router';
import { useTableInstallPrompt } from '../install';
import { useAppState } from '../app-state/app-state';

export interface TournamentEntry {
  name?: string;
  game?: { code?: string | null; name?: string | null } | null;
}

export function useTournamentPlay() {
  const router = useRouter();
  const appState = useAppState();
  const prompt = useTableInstallPrompt();

  async function playTournament(tournament: TournamentEntry): Promise<boolean> {
    const code = tournament.game?.code ?? null;
    if (!code) {
      appState.activeMenu = 'main-play';
      await router.push({ name: 'main-play' });
      return true;
    }
    if (!prompt.checkInstalled(code)) {
      const answer = await prompt.promptInstallTable(code, {
        tableName: tournament.game?.name ?? code,
        respectDismiss: false,
        descriptionKey: 'tournament.tableInstall.description',
      });
      if (answer === 'declined' || !prompt.checkInstalled(code)) return false;
    }
    appState.activeMenu = 'main-library';
    await router.push({ name: 'main-library', params: { code }, query: { mode: 'tournament' } });
    return true;
  }

  return { playTournament };
}
