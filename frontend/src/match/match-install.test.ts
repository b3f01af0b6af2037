import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { launchFor, useTableInstallPrompt } from '../install';
import { resetTableInstallPromptForTests } from '../install/table-install-prompt';
import { installSeam, resetMatchInstallSeam } from './install-seam';
import { connectMatchInstall } from './match-install';

beforeEach(() => {
  setActivePinia(createPinia());
  resetTableInstallPromptForTests();
});

afterEach(() => {
  resetTableInstallPromptForTests();
  resetMatchInstallSeam();
});

describe('the install feature behind the match flows', () => {
  it('declines a table that is not installed while nothing is connected', async () => {
    expect(await installSeam.promptInstallTable('afm', {})).toBe('declined');
    expect(useTableInstallPrompt().promptOpen.value).toBe(false);
  });

  it('opens the install prompt for a match table, remembering a dismissal until cleared', async () => {
    connectMatchInstall();
    const prompt = useTableInstallPrompt();
    const answer = installSeam.promptInstallTable('afm', { tableName: 'Attack from Mars' });
    expect(prompt.promptOpen.value).toBe(true);
    expect(prompt.promptTableName.value).toBe('Attack from Mars');
    prompt.dismissPrompt();
    expect(await answer).toBe('declined');

    expect(await installSeam.promptInstallTable('afm', {})).toBe('declined');
    expect(prompt.promptOpen.value).toBe(false);
    installSeam.clearDismissedCodes();
    void installSeam.promptInstallTable('afm', {});
    expect(prompt.promptOpen.value).toBe(true);
  });

  it('resets the NVRAM and takes the DMD settings through the install feature', async () => {
    connectMatchInstall();
    const lines: string[] = [];
    await installSeam.resetNvram({
      gameCode: 'zen',
      version: '1',
      rom: 'zen',
      vpmDir: null,
      emulator: 'zentolo',
      vpxExecutable: '/vpx/VPinballX64.exe',
      nvramPath: null,
      log: (message) => lines.push(message),
    });
    expect(lines).toEqual(['No NVRAM path on this Zentolo release, launching without reset']);
    expect(installSeam.dmdLaunchFor).toBe(launchFor);
  });
});
