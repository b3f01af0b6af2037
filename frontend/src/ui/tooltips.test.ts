import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installTooltips } from './tooltips';

function found(css: string): Element {
  const element = document.querySelector(css);
  if (element === null) throw new Error(`no ${css}`);
  return element;
}

function bubble(): HTMLElement | null {
  return document.querySelector('[data-tooltip]');
}

function hover(target: Element, relatedTarget: Element | null = null): void {
  target.dispatchEvent(new PointerEvent('pointerover', { bubbles: true, relatedTarget }));
}

function leave(target: Element, relatedTarget: Element | null): void {
  target.dispatchEvent(new PointerEvent('pointerout', { bubbles: true, relatedTarget }));
}

describe('page tooltips', () => {
  let uninstall: () => void;
  let button: Element;

  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<button title="Paramètres"><svg><path /></svg></button><p>x</p>';
    button = found('button');
    uninstall = installTooltips(document);
  });

  afterEach(() => {
    uninstall();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('shows the title after a pause over the control, and hides it when the pointer leaves', () => {
    hover(found('path'));
    expect(bubble()).toBeNull();
    vi.runAllTimers();
    expect(bubble()?.textContent).toBe('Paramètres');
    leave(button, document.querySelector('p'));
    expect(bubble()).toBeNull();
  });

  const endings: [string, () => void][] = [
    [
      'the control leaves the page',
      () => {
        button.remove();
      },
    ],
    [
      'the control loses its title',
      () => {
        button.removeAttribute('title');
      },
    ],
    ['the control is pressed', () => button.dispatchEvent(new PointerEvent('pointerdown'))],
    ['a key is pressed', () => document.dispatchEvent(new KeyboardEvent('keydown'))],
    ['the page scrolls', () => document.dispatchEvent(new Event('scroll'))],
    ['the window loses the focus', () => window.dispatchEvent(new Event('blur'))],
  ];

  it.each(endings)('takes the tooltip away when %s', async (_case, end) => {
    hover(button);
    vi.runAllTimers();
    expect(bubble()).not.toBeNull();
    end();
    await Promise.resolve();
    expect(bubble()).toBeNull();
  });

  it('does not show a tooltip that was due when its control went away first', async () => {
    hover(button);
    button.remove();
    await Promise.resolve();
    vi.runAllTimers();
    expect(bubble()).toBeNull();
  });

  it('keeps a pressed control’s tooltip away until the pointer has left it', () => {
    hover(button);
    vi.runAllTimers();
    button.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    hover(found('svg'));
    vi.runAllTimers();
    expect(bubble()).toBeNull();
    leave(button, document.querySelector('p'));
    hover(button);
    vi.runAllTimers();
    expect(bubble()?.textContent).toBe('Paramètres');
  });
});
