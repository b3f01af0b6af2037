// The console kit: what every console page builds on (input, focus and actions, the frame
// widgets, dialogs, notifications, the on-screen keyboard and the shell's general parts).
export { consoleActions, consoleKeyActions, consolePadActions } from './actions';
export type { ConsoleAction, ConsoleDirection } from './actions';
export { useConsolePreferences } from './console-preferences';
export { useConsoleShell } from './console-shell';
export { useConsoleInput, setPhysicalTypingSink, setPrimaryActionRunner } from './input';
export type { PhysicalTypingSink } from './input';
export { createRepeater, repeatDelayMs, repeatIntervalMs } from './repeater';
export { consoleScopeKey, nextConsoleId, useConsoleFocus } from './focus';
export { useConsoleActionRegistry, useConsoleActions } from './action-registry';
export type { ConsoleActionMap, ConsoleActionSpec, ConsoleHint } from './action-registry';
export { default as ConsoleFocusZone } from './ConsoleFocusZone.vue';
export { default as ConsoleFocusable } from './ConsoleFocusable.vue';
export { default as ConsoleButtonIcon } from './ConsoleButtonIcon.vue';
export { default as ConsoleHintBar } from './ConsoleHintBar.vue';
export { useConsolePage } from './console-page';
export { useFocusedRecord } from './focused-record';
export type { FocusedRecord } from './focused-record';
export type { ConsolePageOptions } from './console-page';
export { useConsoleDialogs } from './dialogs/console-dialogs';
export type { ConfirmRequest, MessageKind, QueuedDialog } from './dialogs/console-dialogs';
export { useConsoleNotifications } from './dialogs/console-notifications';
export type {
  ConsoleNotification,
  NotificationKind,
  NotificationRequest,
} from './dialogs/console-notifications';
export type { DialogActionStyle, DialogTone, ModalPlacement } from './dialogs/types';
export { default as ConsoleModal } from './dialogs/ConsoleModal.vue';
export { default as ConsoleDialog } from './dialogs/ConsoleDialog.vue';
export { default as ConsoleDialogAction } from './dialogs/ConsoleDialogAction.vue';
export { default as ConsoleScrollBody } from './dialogs/ConsoleScrollBody.vue';
export { default as ConsoleMessageDialog } from './dialogs/ConsoleMessageDialog.vue';
export { default as ConsoleNotificationStack } from './dialogs/ConsoleNotificationStack.vue';
export { useConsoleBackdrop } from './shell/console-backdrop';
export { useVirtualKeyboard } from './keyboard/virtual-keyboard';
export type { KeyboardLayout, KeyboardRequest } from './keyboard/virtual-keyboard';
export { default as ConsoleVirtualKeyboard } from './keyboard/ConsoleVirtualKeyboard.vue';
export { nextTab, tabSlide, type TabSlide } from './frame/frame-rules';
export { default as ConsoleTabSlide } from './frame/ConsoleTabSlide.vue';
export type { CapsuleBadge, PillTab, RailAnchor } from './frame/frame-rules';
export { default as ConsolePage } from './frame/ConsolePage.vue';
export { default as ConsoleRail } from './frame/ConsoleRail.vue';
export { default as ConsoleGrid } from './frame/ConsoleGrid.vue';
export { default as ConsolePillTabs } from './frame/ConsolePillTabs.vue';
export { default as ConsoleButton } from './frame/ConsoleButton.vue';
export { default as ConsoleFieldRow } from './frame/ConsoleFieldRow.vue';
export { default as ConsoleOptionSelector } from './frame/ConsoleOptionSelector.vue';
export { default as ConsoleToggle } from './frame/ConsoleToggle.vue';
export { default as ConsoleStepper } from './frame/ConsoleStepper.vue';
export { default as ConsoleTextField } from './frame/ConsoleTextField.vue';
export { pageTransition } from './shell/shell-model';
export type { PageTransition } from './shell/shell-model';
export { default as ConsoleBackdrop } from './shell/ConsoleBackdrop.vue';
export { default as ConsoleNotificationPanel } from './shell/ConsoleNotificationPanel.vue';
export { default as ConsoleBootIntro } from './shell/ConsoleBootIntro.vue';
export { default as ConsoleBootLogo } from './shell/ConsoleBootLogo.vue';
