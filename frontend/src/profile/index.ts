// What other features use of the profile: the player reads and the avatar upload.
export { fetchPlayer } from './api';
export { createLatestLoader, profileRef } from './profile-view';
export { default as AvatarEditor } from './AvatarEditor.vue';
