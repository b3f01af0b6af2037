// What other features use of the play hub.
export { setTournamentPlayPanel } from './tournament-panel';
export { default as PlayHub } from './PlayHub.vue';
