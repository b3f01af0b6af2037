// Shared widgets of the desktop views.
export { default as UiButton } from './UiButton.vue';
export { default as UiModal } from './UiModal.vue';
export { default as UiSearchField } from './UiSearchField.vue';
export { default as UiSelect } from './UiSelect.vue';
export { default as UiSpinner } from './UiSpinner.vue';
export { default as UiSwitch } from './UiSwitch.vue';
export { default as UiTabs } from './UiTabs.vue';
export { default as TableBadge } from './TableBadge.vue';
export { default as SectionHeader } from './SectionHeader.vue';
export { default as SurfacePanel } from './SurfacePanel.vue';
export { default as ArtFallback } from './ArtFallback.vue';
export { default as EmptyState } from './EmptyState.vue';
export { type AvatarStatus } from './avatar-look';
