// The console kit: what every console page builds on (input, focus and actions, the frame
// widgets, dialogs).
export { useConsolePreferences } from './console-preferences';
export { useConsoleInput } from './input';
export { useConsoleFocus } from './focus';
export type { ConsoleActionMap } from './action-registry';
export { default as ConsoleFocusZone } from './ConsoleFocusZone.vue';
export { useConsolePage } from './console-page';
export { useFocusedRecord } from './focused-record';
export { useConsoleDialogs } from './dialogs/console-dialogs';
export { nextTab, tabSlide, type TabSlide } from './frame/frame-rules';
export { default as ConsoleTabSlide } from './frame/ConsoleTabSlide.vue';
export { default as ConsolePage } from './frame/ConsolePage.vue';
export { default as ConsolePillTabs } from './frame/ConsolePillTabs.vue';
export { default as ConsoleButton } from './frame/ConsoleButton.vue';
export { default as ConsoleFieldRow } from './frame/ConsoleFieldRow.vue';
export { default as ConsoleOptionSelector } from './frame/ConsoleOptionSelector.vue';
export { default as ConsoleToggle } from './frame/ConsoleToggle.vue';
export { default as ConsoleStepper } from './frame/ConsoleStepper.vue';
