// A solo game started from a page's button: the analytics event, then the controller;
// nothing while a solo game starts or runs.
import { computed } from 'vue';
import { track } from '../api/analytics';
import { useSoloPlay } from './use-solo-play';

// Where the solo game stands: VPX starting, or the game running.
export type SoloPhase = 'idle' | 'starting' | 'running';

export function useSoloTablePlay() {
  const solo = useSoloPlay();
  const busy = computed(() => solo.isSessionStarting || solo.isInPlay);
  const phase = computed<SoloPhase>(() =>
    solo.isSessionStarting ? 'starting' : solo.isInPlay ? 'running' : 'idle',
  );

  async function playSolo(code: string, name: string): Promise<void> {
    if (busy.value) return;
    track(`play_solo_game_${code}`, { game_name: name });
    await solo.startGame(code);
  }

  async function playInTournament(code: string, name: string, tournamentId: string) {
    if (busy.value) return;
    track(`play_tournament_game_${code}`, { game_name: name, tournament_id: tournamentId });
    await solo.startGame(code, { tournamentId });
  }

  return { busy, phase, playSolo, playInTournament };
}
