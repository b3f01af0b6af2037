// What both store pages read: the catalogue, the active tournaments (asked for on mount) and
// the recent tables. The lists settle before the pages show them, so that the focus does not
// land on a table that moves once the recent tables and the tournaments arrive; a later reload
// keeps them shown.
import { onMounted, ref, watchEffect } from 'vue';
import { useConsoleCatalog } from '../../catalogue/console';
import { useConsoleTournaments } from '../../competition/console';
import { useRecentCodes } from './recent-codes';

export function useStoreSources() {
  const catalog = useConsoleCatalog();
  const tournaments = useConsoleTournaments();
  const recent = useRecentCodes();
  const tournamentsAsked = ref(false);
  const ready = ref(false);

  watchEffect(() => {
    if (
      !catalog.isLoading.value &&
      !recent.isLoading.value &&
      tournamentsAsked.value &&
      !tournaments.loading
    ) {
      ready.value = true;
    }
  });

  onMounted(async () => {
    await tournaments.load();
    tournamentsAsked.value = true;
  });

  return { catalog, tournaments, recentCodes: recent.codes, ready };
}
