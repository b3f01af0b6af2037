// The choices of the match form rows shared by the creation page and the host's settings.
import { computed } from 'vue';
import { useI18n } from 'vue-i18n';
import { formatMinutes } from '../../i18n/format';
import { durationChoices, matchPlayerCounts } from '..';

// current: the duration a match already plays, offered even when it is none of the usual ones.
export function useMatchFormOptions(current: () => number | undefined = () => undefined) {
  const { t } = useI18n();
  const visibility = computed(() => [
    { value: true, label: t('console.onlineCreate.public') },
    { value: false, label: t('console.onlineCreate.private') },
  ]);
  const durations = computed(() =>
    durationChoices(current()).map((n) => ({
      value: n,
      label: t('console.onlineCreate.minutes', { n: formatMinutes(n) }),
    })),
  );
  const playerCounts = matchPlayerCounts.map((n) => ({ value: n, label: String(n) }));
  return { visibility, durations, playerCounts };
}
