// The home feed: the maker's news and the newly released tables, as cards.
import { useQuery } from '@tanstack/vue-query';
import { computed, watch } from 'vue';
import { useI18n } from 'vue-i18n';
import { api } from '../api/client';
import { queryClient } from '../api/query-client';
import { catalogueRows, type CatalogueGame } from '../catalogue';

export interface NewsItem {
  id: number | string;
  title: string;
  description: string | null;
  content: string | null;
  publishedAt: string | null;
  createdAt: string | null;
}

// A list, or an object holding it under data; items without a title are dropped.
export function newsRows(reply: unknown): NewsItem[] {
  const list = Array.isArray(reply) ? reply : (reply as { data?: unknown } | null)?.data;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (item): item is NewsItem =>
      typeof item === 'object' &&
      item !== null &&
      typeof (item as { title?: unknown }).title === 'string' &&
      ['string', 'number'].includes(typeof (item as { id?: unknown }).id),
  );
}

export const newsDate = (item: NewsItem): string | null =>
  item.publishedAt || item.createdAt || null;

const timeOf = (value: string | null | undefined): number => {
  const time = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(time) ? 0 : time;
};

// Newest first; the same date: the larger id first.
export function recentRows(reply: unknown): CatalogueGame[] {
  return catalogueRows(reply)
    .slice()
    .sort((a, b) => timeOf(b.createdAt) - timeOf(a.createdAt) || b.id - a.id);
}

export type FeedCard =
  | { kind: 'news'; key: string; date: number; news: NewsItem }
  | { kind: 'table'; key: string; date: number; game: CatalogueGame & { code: string } };

export function buildFeed(news: readonly NewsItem[], recent: readonly CatalogueGame[]): FeedCard[] {
  const newsCards: FeedCard[] = news
    .map((item) => ({
      kind: 'news' as const,
      key: `news:${String(item.id)}`,
      date: timeOf(newsDate(item)),
      news: item,
    }))
    .sort((a, b) => b.date - a.date);
  const tableCards: FeedCard[] = recent
    .filter((game): game is CatalogueGame & { code: string } => Boolean(game.code))
    .slice(0, 4)
    .map((game) => ({
      kind: 'table' as const,
      key: `table:${game.code}`,
      date: timeOf(game.createdAt),
      game,
    }));
  const [newest, ...otherNews] = newsCards;
  const rest = [...otherNews, ...tableCards].sort((a, b) => b.date - a.date);
  return newest === undefined ? rest : [newest, ...rest];
}

export const featuredCount = 1;
export const gridCount = 6;

// The news and the recent tables through the shared query cache; a new interface language
// fetches the news again.
export function useHomeFeed() {
  const { locale } = useI18n();
  const news = useQuery(api.queryOptions('v1.news.latest'), queryClient);
  const recent = useQuery(api.queryOptions('v1.games.recent'), queryClient);
  watch(locale, () => {
    void queryClient.invalidateQueries({ queryKey: api.pathKey('v1.news.latest') });
  });
  const newsList = computed(() => newsRows(news.data.value));
  const recentList = computed(() => recentRows(recent.data.value));
  const cards = computed(() => buildFeed(newsList.value, recentList.value));
  return {
    news: newsList,
    recent: recentList,
    cards,
    loading: computed(() => news.isPending.value && recent.isPending.value),
    recentPending: recent.isPending,
  };
}
