// The sign-in steps of a connection: the web profile, the client, the custom
// authentication and the account, updated when its fields are not the wanted ones.
import { Client, type Session } from '@heroiclabs/nakama-js';
import { fetchAccount } from '../api/account';
import { currentLocaleCode } from '../i18n';
import type { UserProfile } from '../app-state/app-state';
import { accountDiffers, systemLocaleFacts, wantedAccountFields } from './account-fields';
import { gameServerConnection } from './connection-settings';
import { gameServerErrorText, normalizeGameServerError } from './errors';
import { nakamaTimings } from './nakama-timings';

export type Account = Awaited<ReturnType<Client['getAccount']>>;

type Log = (message: string) => void;

// The profile comes from the web API, which is outside input.
function hasProfileId(profile: UserProfile | null): profile is UserProfile {
  const id = (profile as { id?: unknown } | null)?.id;
  return id !== undefined && id !== null;
}

// The profile held by the page, else the one the web API gives.
export async function signedInProfile(held: UserProfile | null, log: Log): Promise<UserProfile> {
  let profile = held;
  if (!hasProfileId(profile)) profile = await fetchAccount();
  if (!hasProfileId(profile)) {
    log('Not authenticated');
    throw new Error('Not authenticated');
  }
  log('Authenticated');
  return profile;
}

export async function createGameClient(log: Log): Promise<Client> {
  log('Creating Nakama client');
  const settings = gameServerConnection();
  try {
    return new Client(
      settings.serverKey,
      settings.host,
      settings.port,
      settings.useSSL,
      nakamaTimings.httpTimeoutMs,
    );
  } catch (error) {
    log(`Error creating Nakama client : ${await gameServerErrorText(error)}`);
    throw error;
  }
}

export async function authenticate(
  client: Client,
  profile: UserProfile,
  log: Log,
): Promise<Session> {
  log('Authenticating with Nakama');
  try {
    return await client.authenticateCustom(profile.uuid ?? '', true, profile.username ?? '');
  } catch (error) {
    const normalized = await normalizeGameServerError(error);
    log(`Error authenticating with Nakama : ${normalized.message}`);
    throw normalized;
  }
}

// The account, written once when a field differs; a failed write does not stop the
// connection.
export async function readAccount(
  client: Client,
  session: Session,
  username: string,
  log: Log,
): Promise<Account> {
  let account: Account;
  try {
    account = await client.getAccount(session);
  } catch (error) {
    const normalized = await normalizeGameServerError(error);
    log(`Error getting account : ${normalized.message}`);
    throw normalized;
  }
  const wanted = wantedAccountFields(
    username,
    account.user,
    systemLocaleFacts(currentLocaleCode()),
  );
  if (!accountDiffers(account.user, wanted)) return account;
  log('Updating account');
  try {
    await client.updateAccount(session, wanted);
    account = await client.getAccount(session);
  } catch (error) {
    log(`Error updating account (continuing) : ${await gameServerErrorText(error)}`);
  }
  return account;
}
