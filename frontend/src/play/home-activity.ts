// The Discord activity of the page once a game is over.
import { t } from '../i18n';
import type { DiscordActivity } from '../native/types';

export function homeActivity(): DiscordActivity {
  return {
    state: 'Tavrix',
    details: t('boot.discord.homeScreen'),
    smallImage: 'default',
    largeImage: 'default',
  };
}
