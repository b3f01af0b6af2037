// The maker's addresses the About tab opens.
import { apiBaseUrl } from '../api/headers';

export const aboutLinks = {
  website: () => apiBaseUrl(),
  vpx: 'https://github.com/vpinball/vpinball',
  vpinmame: 'https://github.com/vpinball/pinmame',
  contact: 'mailto:contact@tavrix.app',
  hidden: 'https://arcade.tavrix.app/',
} as const;
