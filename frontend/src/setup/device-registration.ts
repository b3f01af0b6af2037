// Registers this computer with the user's account: a device token from the service, the
// site's registration page in the browser, then a status poll until the key can be claimed.
import {
  computed,
  getCurrentScope,
  onScopeDispose,
  reactive,
  ref,
  toValue,
  type MaybeRefOrGetter,
} from 'vue';
import { fetchAccountStrict } from '../api/account';
import { api } from '../api/client';
import { setApiKey, setDeviceId } from '../api/credentials';
import { apiBaseUrl } from '../api/headers';
import { apiData } from '../api/api-data';
import { deepLinkDispatcher } from '../app-state/deep-links';
import type { DeepLinkDispatcher } from '../lib/deep-links';
import { openAddress } from '../ui/unopened-address';
import { currentLocaleCode } from '../i18n';
import { hostname } from '../native/os';
import { saveConfig, setConfig } from '../app-state/app-config';
import { createPoller } from './poller';

const registrationPollMs = 1000;

// The site's page in the page's own language.
export function registrationPageUrl(
  token: string,
  site: string = apiBaseUrl(),
  locale: string = currentLocaleCode(),
): string {
  return `${site}/${locale}/account/device/register?token=${encodeURIComponent(token)}`;
}

// This computer's name as the service knows the device: its host name, or null.
export async function readDeviceName(): Promise<string | null> {
  try {
    const name = await hostname();
    return name === null || name === '' ? null : name;
  } catch (error) {
    console.warn('[device] cannot read the host name', error);
    return null;
  }
}

interface RegistrationOptions {
  // Where device-registered links arrive; the page's own dispatcher by default.
  links?: Pick<DeepLinkDispatcher, 'onDeviceRegistered'> | null;
}

export function useDeviceRegistration(
  deviceId: MaybeRefOrGetter<string | null>,
  onRegistered: () => void,
  options: RegistrationOptions = {},
) {
  const deviceToken = ref<string | null>(null);
  // The page's address from the moment the browser is asked to open it: an opener can fail
  // long after it counted as started, so the player can always open it by hand.
  const waitAddress = ref<string | null>(null);
  // The page's address when the browser could not be started: the player opens it by hand.
  const unopenedAddress = ref<string | null>(null);
  // True while a status check runs; ticks never overlap.
  const isChecking = ref(false);

  async function claim(token: string, claimToken: string, deviceName: string): Promise<boolean> {
    const answer = await api.call('v1.device.claim-api-key', {
      body: { deviceToken: token, claimToken, deviceName },
    });
    const { apiKey } = apiData<{ apiKey: unknown }>(answer);
    if (typeof apiKey !== 'string' || apiKey === '') return false;
    await setConfig('apiKey', apiKey);
    await saveConfig();
    setApiKey(apiKey);
    setDeviceId(deviceName);
    return true;
  }

  // One status check; rejects when a request fails (the next tick tries again).
  async function tick(): Promise<void> {
    const token = deviceToken.value;
    if (isChecking.value || token === null) return;
    isChecking.value = true;
    try {
      const answer = await api.call('v1.device.registration-status', {
        params: { deviceToken: token },
      });
      const { status, claimToken } = apiData<{ status: unknown; claimToken: unknown }>(answer);
      if (status !== 'registered' || typeof claimToken !== 'string' || claimToken === '') return;
      const deviceName = toValue(deviceId) ?? '';
      if (!(await claim(token, claimToken, deviceName))) return;
      poller.pause();
      try {
        await fetchAccountStrict();
      } catch (error) {
        // The key stays; the connect button is offered again.
        console.warn('[device] account fetch after registration failed', error);
        return;
      }
      onRegistered();
    } finally {
      isChecking.value = false;
    }
  }

  const poller = createPoller(() => {
    tick().catch(() => undefined);
  }, registrationPollMs);

  // For the views: a failed request leaves the button disabled; a new visit asks again.
  function requestTokenInBackground(): void {
    requestRegistrationToken().catch((error: unknown) => {
      console.warn('[device] registration token request failed', error);
    });
  }

  async function requestRegistrationToken(): Promise<void> {
    const answer = await api.call('v1.device.registration-token', {
      body: { deviceName: toValue(deviceId) },
    });
    const { deviceToken: token } = apiData<{ deviceToken: unknown }>(answer);
    deviceToken.value = typeof token === 'string' && token !== '' ? token : null;
  }

  async function openPage(): Promise<void> {
    if (deviceToken.value === null) return;
    const address = registrationPageUrl(deviceToken.value);
    waitAddress.value = address;
    unopenedAddress.value = (await openAddress(address)) === 'opened' ? null : address;
  }

  // The poller waits whether the browser opened or the player opens the address by hand, from
  // the request to the opener on (which may take seconds to answer).
  async function connect(): Promise<void> {
    if (deviceToken.value === null) return;
    poller.resume();
    await openPage();
  }

  async function reopenBrowser(): Promise<void> {
    await openPage();
  }

  const links = options.links === undefined ? deepLinkDispatcher() : options.links;
  const stopListening = links?.onDeviceRegistered((token) => {
    if (token !== deviceToken.value || !poller.isActive.value) return;
    tick().catch((error: unknown) => {
      console.warn('[device] immediate registration check failed', error);
    });
  });

  if (getCurrentScope()) {
    onScopeDispose(() => {
      stopListening?.();
      poller.pause();
    });
  }

  const isButtonDisabled = computed(() => deviceToken.value === null || poller.isActive.value);

  return {
    deviceToken,
    waitAddress,
    unopenedAddress,
    poller: reactive(poller),
    requestRegistrationToken,
    requestTokenInBackground,
    connect,
    reopenBrowser,
    isButtonDisabled,
    isChecking,
    tick,
  };
}
