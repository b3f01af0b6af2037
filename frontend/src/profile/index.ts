// What other features use of the profile: the page, the avatar upload and its crop dialog.
export { fetchPlayer, type PlayerProfile } from './api';
export { useAvatarUpload, type AvatarBusy } from './use-avatar-upload';
export { avatarRules, createLatestLoader, profileRef } from './profile-view';
export { default as AvatarCropDialog } from './AvatarCropDialog.vue';
export { default as AvatarEditor } from './AvatarEditor.vue';
export { default as ProfilePage } from './ProfilePage.vue';
