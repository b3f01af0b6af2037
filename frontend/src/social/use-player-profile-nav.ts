// Opens a player's profile: the player's own, or another's by id or name. Leaving a match
// view for it asks first.
import { useRouter } from 'vue-router';
import { t } from '../i18n';
import { confirmDialog } from '../i18n/notices';
import { useNakamaState } from '../online';
import { useAppState } from '../app-state/app-state';

interface ProfileTarget {
  userId?: string | null | undefined;
  username?: string | null | undefined;
}

const matchRoutes = new Set(['nakama-match', 'console-match']);

export function usePlayerProfileNav() {
  const router = useRouter();
  const nakama = useNakamaState();
  const appState = useAppState();

  function isSelf(target: ProfileTarget): boolean {
    if (target.userId && target.userId === nakama.nakamaUserId) return true;
    const own = appState.userProfile?.username;
    return Boolean(target.username && own && target.username.toLowerCase() === own.toLowerCase());
  }

  async function mayLeave(): Promise<boolean> {
    const name = router.currentRoute.value.name;
    if (typeof name !== 'string' || !matchRoutes.has(name) || nakama.activeMatchId === null) {
      return true;
    }
    return confirmDialog(t('profile.leaveMatchConfirm'), {
      title: t('profile.leaveMatchTitle'),
      kind: 'warning',
      okLabel: t('common.ok'),
      cancelLabel: t('common.cancel'),
    });
  }

  async function openSelf(): Promise<void> {
    if (!(await mayLeave())) return;
    appState.activeMenu = 'main-profile';
    await router.push({ name: 'main-profile' });
  }

  async function open(target: ProfileTarget): Promise<void> {
    if (isSelf(target)) {
      await openSelf();
      return;
    }
    const ref = target.userId || target.username || '';
    if (ref === '') return;
    if (!(await mayLeave())) return;
    await router.push({ name: 'main-profile', params: { ref } });
  }

  return { open, openSelf, isSelf };
}
