// What other features use of the profile: the player reads and the avatar upload.
export { fetchPlayer, type PlayerProfile } from './api';
export { useAvatarUpload, type AvatarBusy } from './use-avatar-upload';
export { avatarRules, createLatestLoader, profileRef } from './profile-view';
export { default as AvatarCropDialog } from './AvatarCropDialog.vue';
export { default as AvatarEditor } from './AvatarEditor.vue';
