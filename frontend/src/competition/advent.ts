// The advent calendar, shared by every view; reloaded when the next door opens or today's
// closes, while at least one view shows it.
import { computed, onBeforeUnmount, onMounted, ref } from 'vue';
import { queryClient } from '../api/query-client';
import { fetchAdventCalendar } from './api';
import { refreshActiveTournaments } from './tournaments';
import type { AdventCalendar } from './types';

export const adventTimings = {
  throttleMs: 60_000,
  afterChangeMs: 5_000,
  maxDelayMs: 21_600_000,
};

const calendar = ref<AdventCalendar | null>(null);
const loaded = ref(false);
let fetchedAt = 0;
let running: Promise<void> | null = null;
let users = 0;
let timer: ReturnType<typeof setTimeout> | null = null;

function serverNowMs(): number {
  const base = Date.parse(calendar.value?.serverNow ?? '');
  return Number.isNaN(base) ? Date.now() : base + (Date.now() - fetchedAt);
}

function clearTimer(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

// The time until the next change of the calendar, or null when none is known.
export function nextChangeDelay(value: AdventCalendar | null, now: number): number | null {
  if (value === null) return null;
  const today = value.days.find((d) => d.dayNumber === value.todayDayNumber);
  const candidates = [value.next?.unlocksAt, today?.endsAt]
    .map((text) => Date.parse(text ?? '') - now)
    .filter((delay) => !Number.isNaN(delay) && delay >= 0);
  return candidates.length === 0 ? null : Math.min(...candidates);
}

function schedule(): void {
  clearTimer();
  if (users <= 0) return;
  const delay = nextChangeDelay(calendar.value, serverNowMs());
  if (delay === null) return;
  timer = setTimeout(
    () => {
      timer = null;
      void load(true);
    },
    Math.min(delay + adventTimings.afterChangeMs, adventTimings.maxDelayMs),
  );
}

function load(force = false): Promise<void> {
  if (running !== null) return running;
  if (!force && fetchedAt !== 0 && Date.now() - fetchedAt < adventTimings.throttleMs) {
    return Promise.resolve();
  }
  running = (async () => {
    try {
      const previous = calendar.value;
      const next = await fetchAdventCalendar();
      calendar.value = next;
      fetchedAt = Date.now();
      // A new day: every view shows the new door.
      if (previous !== null && next !== null && previous.todayDayNumber !== next.todayDayNumber) {
        await queryClient.invalidateQueries();
        await refreshActiveTournaments();
      }
    } catch (error) {
      console.error('Failed to load the advent calendar', error);
    } finally {
      loaded.value = true;
      running = null;
      schedule();
    }
  })();
  return running;
}

export function useAdventCalendar() {
  onMounted(() => {
    users += 1;
    void load();
  });
  onBeforeUnmount(() => {
    users -= 1;
    if (users <= 0) clearTimer();
  });
  const today = computed(() => {
    const value = calendar.value;
    const door = value?.days.find((d) => d.dayNumber === value.todayDayNumber);
    return door !== undefined && door.state !== 'locked' ? door : null;
  });
  return {
    calendar,
    loaded,
    isRunning: computed(() => calendar.value?.isRunning === true),
    today,
    serverNow: serverNowMs,
    refresh: () => load(true),
  };
}

export function resetAdventForTests(): void {
  clearTimer();
  calendar.value = null;
  loaded.value = false;
  fetchedAt = 0;
  running = null;
  users = 0;
}
