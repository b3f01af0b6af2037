// The maintenance poll, which the start and the boot screen follow, and its overlay.
export { default as MaintenanceOverlay } from './MaintenanceOverlay.vue';
export { useMaintenanceMode } from './maintenance-mode';
