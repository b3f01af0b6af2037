// The news of the home page.
export { recentRows, useHomeFeed } from './home-feed';
export { prepareHome } from './prepare-home';
