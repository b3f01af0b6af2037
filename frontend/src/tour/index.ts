// The guided tour of the desktop interface: its state, and the host that shows it.
export { default as AppTourHost } from './AppTourHost.vue';
export { useAppTour } from './store';
