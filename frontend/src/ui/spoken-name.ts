// The accessible name of a control made of several separate texts (a card's title, summary and
// badges): a reader would run the texts together, so they are joined with a pause between them.
type Part = string | null | undefined | false;

const endsWithPause = /[.,;:!?…]$/u;

export function spokenName(...parts: Part[]): string {
  const texts = parts
    .map((part) => (typeof part === 'string' ? part.replace(/\s+/gu, ' ').trim() : ''))
    .filter((text) => text !== '');
  return texts.reduce(
    (name, text) => (name === '' ? text : `${name}${endsWithPause.test(name) ? ' ' : ', '}${text}`),
    '',
  );
}
