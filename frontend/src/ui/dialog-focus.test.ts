import { mount } from '@vue/test-utils';
import { defineComponent, h, nextTick, ref } from 'vue';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { hidePageBehindModal, useDialogFocus } from './dialog-focus';
import { announce } from './live-region';
import UiModal from './UiModal.vue';

// A dialog shown with v-if inside a component that stays mounted, as the overlays are.
const Overlay = defineComponent({
  props: { open: Boolean },
  setup(props) {
    const root = ref<HTMLElement | null>(null);
    useDialogFocus(root);
    return () =>
      props.open
        ? h('section', { ref: root, role: 'dialog', 'aria-modal': 'true', tabindex: -1 }, [
            h('p', 'Maintenance en cours'),
          ])
        : null;
  },
});

describe('a modal dialog and the page behind it', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  function page(): { header: HTMLElement; opener: HTMLButtonElement; host: HTMLElement } {
    const header = document.createElement('header');
    header.innerHTML = '<a href="/main/store">Catalogue</a>';
    const main = document.createElement('main');
    main.innerHTML = '<h1>Accueil</h1><button data-opener>Ouvrir</button>';
    const host = document.createElement('div');
    main.append(host);
    document.body.append(header, main);
    return { header, opener: main.querySelector('button') as HTMLButtonElement, host };
  }

  it('takes the focus when shown with v-if, hides the page but not the live regions, and gives everything back', async () => {
    const { header, opener, host } = page();
    announce('prêt');
    opener.focus();
    const wrapper = mount(Overlay, { props: { open: false }, attachTo: host });
    await wrapper.setProps({ open: true });
    await nextTick();
    const dialog = wrapper.find('section').element as HTMLElement;
    expect(document.activeElement).toBe(dialog);
    expect(header.hasAttribute('inert')).toBe(true);
    expect(opener.hasAttribute('inert')).toBe(true);
    expect(document.querySelector('[data-live-region="polite"]')?.hasAttribute('inert')).toBe(
      false,
    );
    const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    document.activeElement?.dispatchEvent(tab);
    expect(tab.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(dialog);

    await wrapper.setProps({ open: false });
    await nextTick();
    expect(header.hasAttribute('inert')).toBe(false);
    expect(opener.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(opener);
    wrapper.unmount();
  });

  it('gives the focus to the page heading when what opened it is gone', async () => {
    const { opener, host } = page();
    opener.focus();
    const wrapper = mount(UiModal, {
      props: { title: 'Désinstaller' },
      slots: { default: '<button data-confirm>Désinstaller</button>' },
      global: { plugins: [i18n] },
      attachTo: host,
    });
    expect(document.activeElement?.getAttribute('data-action')).toBe('close-modal');
    opener.remove();
    wrapper.unmount();
    await nextTick();
    expect(document.activeElement?.tagName).toBe('H1');
    expect(document.activeElement?.getAttribute('tabindex')).toBe('-1');
  });

  it('leaves the page behind hidden while a second dialog closes over the first', async () => {
    const { header, host } = page();
    const below = mount(UiModal, {
      props: { title: 'Contrôles' },
      global: { plugins: [i18n] },
      attachTo: host,
    });
    const above = mount(UiModal, {
      props: { title: 'Confirmer' },
      global: { plugins: [i18n] },
      attachTo: host,
    });
    expect((below.element as HTMLElement).closest('[inert]')).not.toBeNull();
    above.unmount();
    await nextTick();
    expect((below.element as HTMLElement).closest('[inert]')).toBeNull();
    expect(header.hasAttribute('inert')).toBe(true);
    below.unmount();
    expect(header.hasAttribute('inert')).toBe(false);
  });

  it('hides the page behind a modal whose focus is kept elsewhere, but not the parts that stand in front with it', () => {
    const { header, opener } = page();
    const shell = document.createElement('div');
    shell.innerHTML =
      '<section data-page><button>Jouer</button></section><footer data-beside-modal><button data-hint>Fermer</button></footer>';
    document.body.append(shell);
    const scrim = document.createElement('div');
    scrim.setAttribute('data-beside-modal', '');
    const modal = document.createElement('div');
    modal.setAttribute('role', 'dialog');
    modal.innerHTML = '<button>Quitter</button>';
    document.body.append(scrim, modal);
    opener.focus();

    const showPage = hidePageBehindModal(modal);
    expect(modal.contains(document.activeElement)).toBe(false);
    expect(header.hasAttribute('inert')).toBe(true);
    expect(shell.querySelector('[data-page]')?.hasAttribute('inert')).toBe(true);
    expect(shell.closest('[inert]')).toBeNull();
    expect(shell.querySelector('[data-hint]')?.closest('[inert]')).toBeNull();
    expect(scrim.closest('[inert]')).toBeNull();
    expect(modal.closest('[inert]')).toBeNull();
    // It leaves the Tab key to the page's own handling.
    const tab = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    document.body.dispatchEvent(tab);
    expect(tab.defaultPrevented).toBe(false);

    showPage();
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });
});
