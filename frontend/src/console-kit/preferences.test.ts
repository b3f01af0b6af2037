import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useColorScheme } from '../app-state/color-scheme';
import { useLocale } from '../app-state/locale';
import { currentLocaleCode, t } from '../i18n';
import { soundsEnabled } from '../ui/sounds';
import { useConsolePreferences } from './console-preferences';
import { createFakeStoreShim } from '../test/fake-store-shim';

beforeEach(() => {
  resetAppConfigForTests();
  setActivePinia(createPinia());
});

describe('preference stores', () => {
  it('applies the stored colour scheme to the document and the body', async () => {
    const shim = createFakeStoreShim({ colorScheme: 'light' });
    vi.stubGlobal('__TAVRIX__', shim);
    const scheme = useColorScheme();
    await scheme.init();
    expect(scheme.ready).toBe(true);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(document.body.classList.contains('dark')).toBe(false);
    await scheme.setScheme('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(document.body.classList.contains('dark')).toBe(true);
    expect(shim.entries['colorScheme']).toBe('dark');
  });

  it('switches the catalogue language and the lang attributes', async () => {
    const shim = createFakeStoreShim({ locale: 'en' });
    vi.stubGlobal('__TAVRIX__', shim);
    const locale = useLocale();
    await locale.init();
    expect(currentLocaleCode()).toBe('en');
    expect(t('window.close')).toBe('Close');
    expect(document.documentElement.lang).toBe('en');
    expect(document.body.lang).toBe('en');
    await locale.setLocale('fr');
    expect(t('window.close')).toBe('Fermer');
    expect(document.body.lang).toBe('fr');
    expect(shim.entries['locale']).toBe('fr');
  });

  it('loads the console preferences and switches the console sounds', async () => {
    const shim = createFakeStoreShim({ consoleSounds: false, consoleReducedMotion: true });
    vi.stubGlobal('__TAVRIX__', shim);
    const prefs = useConsolePreferences();
    await prefs.init();
    expect([prefs.sounds, prefs.reducedMotion, soundsEnabled()]).toEqual([false, true, false]);
    await prefs.setSounds(true);
    expect(soundsEnabled()).toBe(true);
    expect(shim.entries['consoleSounds']).toBe(true);
  });
});
