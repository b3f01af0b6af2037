// Selecting a door on the console advent page: an ended door opens its table, an open one
// plays its tournament without joining it first (the calendar registers its players).
import { useRouter } from 'vue-router';
import type { AdventDoor } from '..';
import { useConsolePlayTournament } from './console-play-tournament';
import { useConsoleTournaments } from './console-tournaments';
import { doorSelection } from './advent-rules';

export function useDoorSelect() {
  const router = useRouter();
  const tournaments = useConsoleTournaments();
  const player = useConsolePlayTournament();

  return async function select(door: AdventDoor): Promise<void> {
    const selection = doorSelection(door, tournaments.active);
    if (selection.kind === 'table') {
      await router.push({ name: 'console-table', params: { code: selection.code } });
    } else if (selection.kind === 'play') {
      await player.play(selection.record, { participate: false });
    }
  };
}
