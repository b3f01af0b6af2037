// The desktop shell: what views use of it.
export { setShellBackdrop, useShellBackdrop } from './shell-backdrop';
export { default as DesktopShell } from './DesktopShell.vue';
