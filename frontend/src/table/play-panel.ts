// What the table play panel offers and what its big button does.
import { isRegisteredForTournament, type Tournament } from '../competition';
import type { SoloPhase } from '../play';

export type PanelMode = 'solo' | 'tournament';
type PanelAction = 'install' | 'launching' | 'inGame' | 'participate' | 'playTournament' | 'play';

type Registration = Pick<Tournament, 'registered' | 'autoRegister'>;

export function availableModes(tournament: Registration | null): PanelMode[] {
  return tournament !== null ? ['solo', 'tournament'] : ['solo'];
}

export function initialMode(
  requested: string | null | undefined,
  tournament: Registration | null,
): PanelMode {
  const modes = availableModes(tournament);
  if (requested && (modes as string[]).includes(requested)) return requested as PanelMode;
  if (tournament !== null && isRegisteredForTournament(tournament)) return 'tournament';
  return 'solo';
}

interface ActionInputs {
  installed: boolean;
  solo: SoloPhase;
  mode: PanelMode;
  tournament: Registration | null;
}

export function panelAction(input: ActionInputs): PanelAction {
  if (!input.installed) return 'install';
  if (input.solo === 'starting') return 'launching';
  if (input.solo === 'running') return 'inGame';
  if (input.mode === 'tournament' && input.tournament !== null) {
    return isRegisteredForTournament(input.tournament) ? 'playTournament' : 'participate';
  }
  return 'play';
}

export const actionLabelKeys: Record<PanelAction, string> = {
  install: 'common.install',
  launching: 'solo.launchingTable',
  inGame: 'shell.play.inGame',
  participate: 'tournament.participate',
  playTournament: 'tournament.playTournament',
  play: 'common.play',
};

export function actionDisabled(
  action: PanelAction,
  participating: boolean,
  gameId: number | string | null | undefined,
): boolean {
  if (action === 'launching' || action === 'inGame' || participating) return true;
  return action === 'install' && (gameId === null || gameId === undefined || gameId === '');
}
