// The choices of the match form rows shared by the creation page and the host's settings.
import { computed } from 'vue';
import { useI18n } from 'vue-i18n';
import { formatMinutes } from '../../i18n/format';
import { matchDurations, matchPlayerCounts } from '..';

export function useMatchFormOptions() {
  const { t } = useI18n();
  const visibility = computed(() => [
    { value: true, label: t('console.onlineCreate.public') },
    { value: false, label: t('console.onlineCreate.private') },
  ]);
  const durations = computed(() =>
    matchDurations.map((n) => ({
      value: n,
      label: t('console.onlineCreate.minutes', { n: formatMinutes(n) }),
    })),
  );
  const playerCounts = matchPlayerCounts.map((n) => ({ value: n, label: String(n) }));
  return { visibility, durations, playerCounts };
}
