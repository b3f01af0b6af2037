// The home page and its news.
export { default as HomePage } from './HomePage.vue';
