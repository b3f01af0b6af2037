// The own avatar: a chosen file waits for its crop, then goes up; or the avatar goes away.
import { computed, ref } from 'vue';
import { t } from '../i18n';
import { toast } from '../online';
import { useAppState } from '../app-state/app-state';
import { removeAvatar, uploadAvatar } from './api';
import { avatarProblem } from './profile-view';

type AvatarBusy = false | 'upload' | 'remove';

export function useAvatarUpload() {
  const appState = useAppState();
  const pendingFile = ref<File | null>(null);
  const cropOpen = ref(false);
  const busy = ref<AvatarBusy>(false);
  const avatarUrl = computed(() => {
    const url = appState.userProfile?.['avatarUrl'];
    return typeof url === 'string' && url !== '' ? url : null;
  });

  function onFileChosen(event: Event): void {
    const input = event.target as HTMLInputElement | null;
    const file = input?.files?.[0] ?? null;
    // The same file can be chosen again.
    if (input) input.value = '';
    if (file === null) return;
    const problem = avatarProblem(file);
    if (problem === 'type') {
      toast.error(t('account.avatarInvalidType'));
      return;
    }
    if (problem === 'size') {
      toast.error(t('account.avatarTooLarge'));
      return;
    }
    pendingFile.value = file;
    cropOpen.value = true;
  }

  async function upload(file: File): Promise<void> {
    if (busy.value !== false) return;
    busy.value = 'upload';
    try {
      const profile = await uploadAvatar(file);
      if (profile !== null) appState.userProfile = profile;
      cropOpen.value = false;
      pendingFile.value = null;
      toast.success(t('account.avatarUpdated'));
    } catch {
      toast.error(t('account.avatarError'));
    } finally {
      busy.value = false;
    }
  }

  async function remove(): Promise<void> {
    if (busy.value !== false) return;
    busy.value = 'remove';
    try {
      const profile = await removeAvatar();
      if (profile !== null) appState.userProfile = profile;
      toast.success(t('account.avatarRemoved'));
    } catch {
      toast.error(t('account.avatarError'));
    } finally {
      busy.value = false;
    }
  }

  return { avatarUrl, pendingFile, cropOpen, busy, onFileChosen, upload, remove };
}
