import { afterEach, describe, expect, it } from 'vitest';
import { hidePageBehindModal } from './dialog-focus';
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

  it('speak from inside the topmost modal while one stands, where the reader still hears them', () => {
    mountLiveRegions();
    const first = document.createElement('section');
    const second = document.createElement('section');
    document.body.append(first, second);
    const inside = (host: HTMLElement, politeness: string) =>
      [...host.querySelectorAll(`:scope > [data-live-region="${politeness}"] p`)].map(
        (p) => p.textContent,
      );
    const releaseFirst = hidePageBehindModal(first);
    // The regions are there as the modal opens, before anything is said in them.
    expect(first.querySelectorAll('[data-live-region]')).toHaveLength(2);
    announce('Installation : 40 %');
    const releaseSecond = hidePageBehindModal(second);
    announce('Échec de l’installation', 'assertive');
    expect(inside(first, 'polite')).toEqual(['Installation : 40 %']);
    expect(inside(second, 'assertive')).toEqual(['Échec de l’installation']);
    releaseSecond();
    announce('bruno : salut');
    expect(inside(first, 'polite')).toEqual(['Installation : 40 %', 'bruno : salut']);
    releaseFirst();
    announce('Prêt');
    expect(inside(document.body, 'polite')).toEqual(['Prêt']);
    first.remove();
    second.remove();
  });
});
