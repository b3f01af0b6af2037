import { afterEach, describe, expect, it, vi } from 'vitest';
import { setI18nLocale } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import { downloadBounds, downloadWithin, type DownloadKind } from './bounded-download';

function stubShell(answer: (args: Record<string, unknown>) => Promise<unknown>) {
  const sent: Record<string, unknown>[] = [];
  vi.stubGlobal(
    '__TAVRIX__',
    createFakeShim((cmd, args) => {
      if (cmd !== 'plugin:upload|download') return Promise.resolve(null);
      sent.push(args ?? {});
      return answer(args ?? {});
    }),
  );
  return sent;
}

afterEach(() => {
  vi.unstubAllGlobals();
  setI18nLocale('fr');
});

describe('bounded downloads', () => {
  it.each(Object.keys(downloadBounds) as DownloadKind[])(
    'asks the shell to stop a %s download at its bound',
    async (kind) => {
      const sent = stubShell(() => Promise.resolve(null));
      await downloadWithin(kind, 'https://x.test/f', '/tmp/f');
      expect(sent[0]?.['maxBytes']).toBe(downloadBounds[kind]);
    },
  );

  it('keeps every bound above the largest real file of its kind', () => {
    const mib = 1024 * 1024;
    expect(downloadBounds.table).toBeGreaterThanOrEqual(2048 * mib);
    expect(downloadBounds.nvram).toBeGreaterThanOrEqual(mib);
    expect(downloadBounds.picture).toBeLessThan(downloadBounds.table);
  });

  it.each([
    {
      locale: 'fr' as const,
      text: 'Le téléchargement a été arrêté : le serveur a envoyé plus de 4 Mo.',
    },
    { locale: 'en' as const, text: 'The download was stopped: the server sent more than 4 MB.' },
  ])(
    'words a refusal past the bound in the page’s language ($locale)',
    async ({ locale, text }) => {
      setI18nLocale(locale);
      stubShell(() => Promise.reject('download failed: the answer is larger than 4194304 bytes'));
      await expect(downloadWithin('nvram', 'https://x.test/a.nv', '/tmp/a.nv')).rejects.toThrow(
        text,
      );
    },
  );

  it('passes any other failure on as it is', async () => {
    stubShell(() => Promise.reject('download failed: the server answered with HTTP status 404'));
    await expect(downloadWithin('table', 'https://x.test/t', '/tmp/t')).rejects.toBe(
      'download failed: the server answered with HTTP status 404',
    );
  });
});
