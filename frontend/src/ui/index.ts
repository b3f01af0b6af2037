// Shared widgets of the desktop views.
export { default as UiButton } from './UiButton.vue';
export { default as UiModal } from './UiModal.vue';
export { default as UiSelect } from './UiSelect.vue';
export { default as UiSpinner } from './UiSpinner.vue';
export { default as AvatarImage } from './AvatarImage.vue';
export { default as PlayerAvatar } from './PlayerAvatar.vue';
export { default as TableBadge } from './TableBadge.vue';
export { default as SectionHeader } from './SectionHeader.vue';
export { default as SurfacePanel } from './SurfacePanel.vue';
export { default as ChromeBall } from './ChromeBall.vue';
export { default as EmptyState } from './EmptyState.vue';
export { default as TablePosterCard } from './TablePosterCard.vue';
export { default as NewsCard } from './NewsCard.vue';
export { default as MarkdownContent } from './MarkdownContent.vue';
export { renderMarkdown } from './markdown';
export { avatarHue, avatarInitials, type AvatarSize, type AvatarStatus } from './avatar-look';
export { useAvatars, avatarTimings } from './avatars';
export { onDragRegionDoubleClick, onDragRegionMouseDown } from './window-drag';
