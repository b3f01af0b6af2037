// The desktop shell: what views use of it.
export { default as DesktopShell } from './DesktopShell.vue';
