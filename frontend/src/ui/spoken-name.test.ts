import { describe, expect, it } from 'vitest';
import { spokenName } from './spoken-name';

describe('the spoken name of a control made of several texts', () => {
  it.each<{ parts: (string | false | null | undefined)[]; name: string }>([
    {
      parts: ['La coupe d’hiver est ouverte', 'Trois semaines de tournois.', '10 déc.'],
      name: 'La coupe d’hiver est ouverte, Trois semaines de tournois. 10 déc.',
    },
    {
      parts: ['Medieval Madness', '', 'Installée', 'Tournoi'],
      name: 'Medieval Madness, Installée, Tournoi',
    },
    {
      parts: ['  Ada vous invite\n à son match ', false as const, null, undefined, 'Rejoindre'],
      name: 'Ada vous invite à son match, Rejoindre',
    },
    { parts: ['Prêt ?', 'Oui'], name: 'Prêt ? Oui' },
    { parts: [], name: '' },
  ])('reads $name', ({ parts, name }) => {
    expect(spokenName(...parts)).toBe(name);
  });
});
