// The active tournaments and the current season for the console views, read again at most
// every 30 s unless forced.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import {
  fetchActiveTournaments,
  fetchCurrentSeason,
  participateInTournament,
  type Season,
  type Tournament,
} from '..';

export const reloadAfterMs = 30_000;

export const isJoined = (tournament: Pick<Tournament, 'registered' | 'autoRegister'>): boolean =>
  tournament.registered || tournament.autoRegister;

export const useConsoleTournaments = defineStore('consoleTournaments', () => {
  const enabled = ref(true);
  const active = shallowRef<Tournament[]>([]);
  const season = shallowRef<Season | null>(null);
  const loading = ref(false);
  const participating = ref<string | null>(null);
  const loadedAt = ref<number | null>(null);
  let running: Promise<void> | null = null;

  const tableCodes = computed(
    () => new Set(active.value.map((tournament) => tournament.game.code).filter(Boolean)),
  );

  async function load(force = false): Promise<void> {
    if (!enabled.value || loading.value) return;
    if (!force && loadedAt.value !== null && Date.now() - loadedAt.value < reloadAfterMs) return;
    loading.value = true;
    running = fetchBoth();
    await running;
  }

  async function fetchBoth(): Promise<void> {
    try {
      const [tournaments, current] = await Promise.all([
        fetchActiveTournaments(),
        fetchCurrentSeason().catch(() => null),
      ]);
      active.value = tournaments;
      season.value = current ?? null;
      loadedAt.value = Date.now();
    } catch (error) {
      console.error('Failed to load tournaments', error);
    } finally {
      loading.value = false;
      running = null;
    }
  }

  function forTable(code: string | null | undefined): Tournament | null {
    if (!code) return null;
    return active.value.find((tournament) => tournament.game.code === code) ?? null;
  }

  async function participate(tournament: Pick<Tournament, 'publicId'>): Promise<void> {
    if (participating.value !== null) return;
    participating.value = tournament.publicId;
    try {
      await participateInTournament(tournament.publicId);
      // A load that began before the request would answer the old record.
      if (running !== null) await running;
      await load(true);
    } finally {
      participating.value = null;
    }
  }

  return {
    enabled,
    active,
    season,
    loading,
    participating,
    tableCodes,
    loadedAt,
    load,
    forTable,
    participate,
  };
});
