// The active tournaments, shared by every view.
import { replaceEqualDeep } from '@tanstack/vue-query';
import { computed, ref, toRaw } from 'vue';
import { fetchActiveTournaments, participateInTournament } from './api';
import { createSingleFlight } from '../lib/single-flight';
import type { Tournament } from './types';

// An entry of the active list runs, and can be played, only while its status is active:
// a scheduled or closing one is shown nowhere as the running tournament.
export const isRunningTournament = (tournament: Pick<Tournament, 'status'>): boolean =>
  tournament.status === 'active';

const listed = ref<Tournament[]>([]);
const tournaments = computed(() => listed.value.filter(isRunningTournament));
// Records played from elsewhere (an advent door) while the active list lacks them: the
// table's page plays them as listed ones until the list holds them.
const offered = ref<Tournament[]>([]);
const loaded = ref(false);
const flight = createSingleFlight();

function refresh(): Promise<void> {
  return flight.run('active', async () => {
    try {
      // An answer equal to the list held keeps its records: nothing drawn from them is drawn again.
      listed.value = replaceEqualDeep(toRaw(listed.value), await fetchActiveTournaments());
    } catch (error) {
      console.error('Failed to load tournaments', error);
    } finally {
      loaded.value = true;
    }
  });
}

function forTable(code: string | null | undefined): Tournament | null {
  if (!code) return null;
  const onTable = (t: Tournament) => t.game.code === code && isRunningTournament(t);
  return tournaments.value.find(onTable) ?? offered.value.find(onTable) ?? null;
}

function offer(tournament: Tournament): void {
  offered.value = [...offered.value.filter((t) => t.publicId !== tournament.publicId), tournament];
}

async function participate(publicId: string): Promise<unknown> {
  const answer = await participateInTournament(publicId);
  await refresh();
  return answer;
}

export function useActiveTournaments() {
  if (!loaded.value && !flight.has('active')) void refresh();
  return { tournaments, loaded, refresh, forTable, participate, offer };
}

export function refreshActiveTournaments(): Promise<void> {
  return refresh();
}

export function resetTournamentsForTests(): void {
  listed.value = [];
  offered.value = [];
  loaded.value = false;
  flight.clear();
}
