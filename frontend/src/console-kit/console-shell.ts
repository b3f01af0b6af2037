// Which of the console's two side panels is open: the side menu or the notification panel,
// never both.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export const useConsoleShell = defineStore('consoleShell', () => {
  const menuOpen = ref(false);
  const notificationsOpen = ref(false);

  function toggleMenu(open = !menuOpen.value): void {
    menuOpen.value = open;
    if (open) notificationsOpen.value = false;
  }

  function toggleNotifications(open = !notificationsOpen.value): void {
    notificationsOpen.value = open;
    if (open) menuOpen.value = false;
  }

  return { menuOpen, notificationsOpen, toggleMenu, toggleNotifications };
});
