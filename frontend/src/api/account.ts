import { useAppState, type UserProfile } from '../app-state/app-state';
import { api } from './client';

// The signed-in account, stored in appState; null on any failure or without an id.
export async function fetchAccount(): Promise<UserProfile | null> {
  try {
    const answer = await api.call<{ data?: Partial<UserProfile> } | null>('v1.account.me');
    const data = answer?.data;
    // The service's answer is outside input: an id must be there.
    const id: unknown = data?.id;
    if (id === undefined || id === null) return null;
    const profile = data as UserProfile;
    useAppState().userProfile = profile;
    return profile;
  } catch {
    return null;
  }
}

export async function fetchAccountStrict(): Promise<UserProfile> {
  const profile = await fetchAccount();
  if (profile === null) throw new Error('Unauthorized');
  return profile;
}
