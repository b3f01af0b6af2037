// What other features use of the play hub.
export { default as PlayHub } from './PlayHub.vue';
