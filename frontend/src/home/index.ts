// The news of the home page.
export { newsRows, recentRows, useHomeFeed, type NewsItem } from './home-feed';
