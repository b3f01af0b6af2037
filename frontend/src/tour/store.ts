// The guided tour of the desktop interface: offered once after the first sign-in, replayable
// from the settings.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { setConfig, getConfig } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { spotlightFrom, type TourPlacement, type TourRect } from './geometry';

interface TourStep {
  id: string;
  target: string | null;
  placement: TourPlacement | null;
}

export const tourSteps: readonly TourStep[] = [
  { id: 'home', target: 'tour-nav-home', placement: 'bottom' },
  { id: 'library', target: 'tour-nav-library', placement: 'bottom' },
  { id: 'store', target: 'tour-nav-store', placement: 'bottom' },
  { id: 'competition', target: 'tour-nav-competition', placement: 'bottom' },
  { id: 'play', target: 'tour-nav-play', placement: 'bottom' },
  { id: 'settings', target: 'tour-nav-settings', placement: 'left' },
  { id: 'nakama', target: 'tour-nakama-sidebar', placement: 'left' },
  { id: 'chat', target: 'tour-chat-dock', placement: 'top' },
  { id: 'finish', target: null, placement: null },
];

type TourPhase = 'idle' | 'welcome' | 'active';

export const useAppTour = defineStore('appTour', () => {
  const appState = useAppState();
  const phase = ref<TourPhase>('idle');
  const stepIndex = ref(0);
  const spotlightRect = ref<TourRect | null>(null);

  const currentStep = computed(() => tourSteps[stepIndex.value] ?? null);
  const isFirstStep = computed(() => stepIndex.value === 0);
  const isLastStep = computed(() => stepIndex.value === tourSteps.length - 1);
  const isCenteredStep = computed(() => currentStep.value?.target === null);

  const eligible = () => appState.isBooted && appState.userProfile !== null;

  function refreshSpotlight(): void {
    const target = currentStep.value?.target ?? null;
    const element = target === null ? null : document.querySelector(`[data-tour-id="${target}"]`);
    if (element === null) {
      spotlightRect.value = null;
      return;
    }
    const box = element.getBoundingClientRect();
    spotlightRect.value = spotlightFrom(
      { x: box.x, y: box.y, width: box.width, height: box.height },
      { width: window.innerWidth, height: window.innerHeight },
    );
  }

  const spotlightSoon = () => requestAnimationFrame(refreshSpotlight);

  async function maybeOpenWelcome(): Promise<void> {
    if (!eligible()) return;
    const done: unknown = await getConfig('hasCompletedAppTour');
    if (done !== true) phase.value = 'welcome';
  }

  function begin(): void {
    stepIndex.value = 0;
    phase.value = 'active';
    spotlightSoon();
  }

  function acceptWelcome(): void {
    begin();
  }

  async function startTour({ force = false }: { force?: boolean } = {}): Promise<void> {
    if (!eligible()) return;
    const done: unknown = await getConfig('hasCompletedAppTour');
    if (force || done !== true) begin();
  }

  function closeTour(): void {
    phase.value = 'idle';
    stepIndex.value = 0;
    spotlightRect.value = null;
  }

  async function completeTour(): Promise<void> {
    await setConfig('hasCompletedAppTour', true);
    closeTour();
  }

  const skipWelcome = completeTour;
  const dismissActiveTour = completeTour;

  async function goNext(): Promise<void> {
    if (isLastStep.value) {
      await completeTour();
      return;
    }
    stepIndex.value += 1;
    spotlightSoon();
  }

  function goPrevious(): void {
    if (isFirstStep.value) return;
    stepIndex.value -= 1;
    spotlightSoon();
  }

  return {
    phase,
    stepIndex,
    spotlightRect,
    currentStep,
    isFirstStep,
    isLastStep,
    isCenteredStep,
    maybeOpenWelcome,
    skipWelcome,
    acceptWelcome,
    startTour,
    dismissActiveTour,
    completeTour,
    closeTour,
    goNext,
    goPrevious,
    refreshSpotlight,
  };
});
