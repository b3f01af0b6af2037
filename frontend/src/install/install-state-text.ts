// The running install's step as both install dialogs show it, spoken as it changes (a failure
// at once) while the dialog is open.
import { computed, watch, type ComputedRef } from 'vue';
import { useI18n } from 'vue-i18n';
import { announce } from '../ui/live-region';
import { useInstallSession } from './game-install';

export function useInstallStateText(): ComputedRef<string> {
  const session = useInstallSession();
  const i18n = useI18n();
  const text = computed(() => {
    const key = `dialogs.install.states.${session.state}`;
    return i18n.te(key) ? i18n.t(key) : session.state;
  });
  watch(
    () => (session.open ? text.value : ''),
    (spoken) => {
      announce(spoken, session.isFailed ? 'assertive' : 'polite');
    },
    { immediate: true },
  );
  return text;
}
