// The home page and its news.
export { default as HomePage } from './HomePage.vue';
export { newsRows, recentRows, useHomeFeed, type NewsItem } from './home-feed';
