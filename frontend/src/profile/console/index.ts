// The friends and profile pages' console face, for the console pages of other features.
export { mutualFriendRows, type FriendRow } from './friends-model';
