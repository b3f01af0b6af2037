import { afterEach, describe, expect, it } from 'vitest';
import { announce, mountLiveRegions } from './live-region';

describe('the live regions of the app', () => {
  afterEach(() => {
    for (const region of document.querySelectorAll('[data-live-region]')) region.remove();
  });
  const lines = (politeness: string) =>
    [...document.querySelectorAll(`[data-live-region="${politeness}"] p`)].map(
      (p) => p.textContent,
    );

  it('exist once from the start, polite as a status and assertive as an alert', () => {
    mountLiveRegions();
    mountLiveRegions();
    const polite = document.querySelectorAll('[data-live-region="polite"]');
    const assertive = document.querySelectorAll('[data-live-region="assertive"]');
    expect(polite).toHaveLength(1);
    expect(assertive).toHaveLength(1);
    expect(polite[0]?.getAttribute('role')).toBe('status');
    expect(polite[0]?.getAttribute('aria-live')).toBe('polite');
    expect(assertive[0]?.getAttribute('role')).toBe('alert');
    expect(assertive[0]?.getAttribute('aria-live')).toBe('assertive');
  });

  it('speak each announcement as a new line, the same text again too, and keep the last five', () => {
    announce('bruno : salut');
    announce('bruno : salut');
    announce('  ');
    announce('Appuyez sur une touche', 'assertive');
    expect(lines('polite')).toEqual(['bruno : salut', 'bruno : salut']);
    expect(lines('assertive')).toEqual(['Appuyez sur une touche']);
    for (const second of ['5', '4', '3', '2', '1']) announce(`Le match commence dans ${second}`);
    expect(lines('polite')).toEqual(
      ['5', '4', '3', '2', '1'].map((s) => `Le match commence dans ${s}`),
    );
  });
});
