import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import defaultIni from '../../../../src/resources/VPinballX.default.ini?raw';
import { i18n, setI18nLocale } from '../../i18n';
import type { InvokeArgs } from '../../native/bridge';
import type { DisplayInfo } from '../../native/types';
import { resetAppConfigForTests } from '../../app-state/app-config';
import { createFakeStoreShim, type FakeStoreShim } from '../../test/fake-store-shim';
import GraphicsWizard from './GraphicsWizard.vue';

const displays: DisplayInfo[] = [
  { index: 0, left: 0, top: 0, width: 1920, height: 1080, primary: true },
  { index: 1, left: 1920, top: 0, width: 1080, height: 1920, primary: false },
];

interface Native {
  displays: DisplayInfo[] | string | Promise<DisplayInfo[]>;
  ini: string | { error: string };
  writeError?: string;
}

let shim: FakeStoreShim;
let written: string[];

function install(native: Native, stored: Record<string, unknown> = {}): void {
  written = [];
  const answer = (cmd: string, args: InvokeArgs | undefined): Promise<unknown> => {
    switch (cmd) {
      case 'list_displays':
        return typeof native.displays === 'string'
          ? Promise.reject(native.displays)
          : Promise.resolve(native.displays);
      case 'read_vpx_config_ini':
        return typeof native.ini === 'string'
          ? Promise.resolve(native.ini)
          : Promise.reject(native.ini.error);
      case 'write_vpx_config_ini':
        if (native.writeError !== undefined) return Promise.reject(native.writeError);
        written.push(String(args?.['config']));
        return Promise.resolve(null);
      default:
        return Promise.resolve(null);
    }
  };
  shim = createFakeStoreShim(stored, answer);
  window.__TAVRIX__ = shim;
}

async function mountWizard(props: Record<string, unknown> = {}) {
  const wrapper = mount(GraphicsWizard, { props, global: { plugins: [i18n] } });
  await flushPromises();
  return wrapper;
}

beforeEach(() => {
  setActivePinia(createPinia());
  resetAppConfigForTests();
});

afterEach(() => {
  delete window.__TAVRIX__;
  setI18nLocale('fr');
});

describe('the graphics wizard', () => {
  it('writes a cabinet on display 1 of 1080 x 1920 and stores the layout', async () => {
    install({ displays, ini: defaultIni });
    const wrapper = await mountWizard({ finishLabel: 'Continuer' });
    expect(wrapper.find('[data-field="display"]').exists()).toBe(false);

    await wrapper.find('[data-view-mode="cabinet"] input').setValue(true);
    const select = wrapper.find('[data-field="display"]');
    expect(select.findAll('option').map((o) => o.text())).toEqual([
      'Écran 1 (1920×1080) · principal',
      'Écran 2 (1080×1920)',
    ]);
    await select.setValue('1');
    expect(wrapper.find('[data-part="wizard-steps"]').text()).toBe(
      '1. Mode d’affichage›2. Disposition de la borne',
    );
    expect(wrapper.find('[aria-current="step"]').text()).toBe('1. Mode d’affichage');

    await wrapper.find('[data-action="next"]').trigger('click');
    expect(wrapper.attributes('data-step')).toBe('layout');
    expect(wrapper.find('[aria-current="step"]').text()).toBe('2. Disposition de la borne');
    expect(wrapper.findAll('[data-screen]').map((s) => s.text())).toEqual(['1', '2 · jeu']);
    await wrapper.find('[data-field="screen-dmd"]').setValue('0');

    const finish = wrapper.find('[data-action="finish"]');
    expect(finish.text()).toBe('Continuer');
    await finish.trigger('click');
    await flushPromises();

    expect(written).toHaveLength(1);
    const changed = written[0]?.split('\n').filter((line, i) => line !== defaultIni.split('\n')[i]);
    expect(changed).toEqual(['Display= 1', 'Width=1080', 'Height=1920', 'BGSet=1']);
    expect(shim.entries['cabinet_layout']).toEqual({
      hud: { x: 1, y: 0, display: null },
      dmd: { x: 0, y: 0, display: 0 },
    });
    expect(wrapper.emitted('done')).toHaveLength(1);
  });

  it('writes only BGSet for the desktop view, in one step', async () => {
    install({ displays, ini: '; mine\r\n[Player]\r\nBGSet=1\r\nDisplay=1\r\n' });
    const wrapper = await mountWizard();
    expect(wrapper.find('[data-view-mode="cabinet"] input').element).toHaveProperty(
      'checked',
      true,
    );
    expect(wrapper.find<HTMLSelectElement>('[data-field="display"]').element.value).toBe('1');

    await wrapper.find('[data-view-mode="desktop"] input').setValue(true);
    expect(wrapper.find('[data-part="wizard-steps"]').text()).toBe('Mode d’affichage');
    const finish = wrapper.find('[data-action="finish"]');
    expect(finish.text()).toBe('Enregistrer');
    await finish.trigger('click');
    await flushPromises();
    expect(written).toEqual(['; mine\r\n[Player]\r\nBGSet=0\r\nDisplay=1\r\n']);
    expect(wrapper.emitted('done')).toHaveLength(1);
  });

  it('starts on the desktop view of the primary display when nothing can be read', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    install({ displays: 'no monitors', ini: { error: 'no ini' } }, { cabinet_layout: 'broken' });
    const wrapper = await mountWizard();
    expect(wrapper.find('[data-view-mode="desktop"] input').element).toHaveProperty(
      'checked',
      true,
    );
    await wrapper.find('[data-view-mode="cabinet"] input').setValue(true);
    // One display or none: no display choice.
    expect(wrapper.find('[data-field="display"]').exists()).toBe(false);
    await wrapper.find('[data-action="next"]').trigger('click');
    // The stand-in portrait screen, unnumbered, with the default layout.
    expect(wrapper.findAll('[data-screen]').map((s) => s.text())).toEqual(['']);
    expect(wrapper.find('[data-field="screen-hud"]').exists()).toBe(false);
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    [true, true],
    [false, false],
  ])('shows a failed save, with skip offered when allowed (%s)', async (allowSkip, offered) => {
    install({ displays, ini: '[Player]\n', writeError: 'disk full' });
    setI18nLocale('en');
    const wrapper = await mountWizard({ allowSkip });
    await wrapper.find('[data-action="finish"]').trigger('click');
    await flushPromises();
    expect(wrapper.find('[role="alert"]').text()).toContain(
      'The display settings could not be saved: disk full',
    );
    expect(wrapper.emitted('done')).toBeUndefined();
    const skip = wrapper.find('[data-action="skip"]');
    expect(skip.exists()).toBe(offered);
    if (offered) {
      await skip.trigger('click');
      expect(wrapper.emitted('skip')).toHaveLength(1);
    }
  });

  it('moves a box by dragging and commits the anchor when released', async () => {
    install({ displays, ini: '[Player]\nBGSet=1\nDisplay=1\n' });
    const capture = vi.fn();
    Object.defineProperty(HTMLElement.prototype, 'setPointerCapture', {
      configurable: true,
      value: capture,
    });
    const wrapper = await mountWizard();
    await wrapper.find('[data-action="next"]').trigger('click');
    const hud = wrapper.find('[data-box="hud"]');
    // The HUD starts top right of display 2: left (1920 + 520) x 0.125 = 305.
    expect(hud.attributes('style')).toContain('left: 305px');

    await hud.trigger('pointerdown', { pointerId: 3, button: 0, clientX: 310, clientY: 5 });
    await hud.trigger('pointermove', { pointerId: 3, clientX: 10_000, clientY: 10_000 });
    expect(hud.attributes('style')).toContain('top: 204px');
    await hud.trigger('pointerup', { pointerId: 3, clientX: 10_000, clientY: 10_000 });
    expect(capture).toHaveBeenCalledWith(3);

    await hud.trigger('pointerdown', { pointerId: 4, button: 0, clientX: 306, clientY: 208 });
    await hud.trigger('pointermove', { pointerId: 4, clientX: 266.9375, clientY: 100 });
    await hud.trigger('pointerup', { pointerId: 4 });

    await wrapper.find('[data-action="finish"]').trigger('click');
    await flushPromises();
    const hudAnchor = (shim.entries['cabinet_layout'] as { hud: Record<string, unknown> }).hud;
    // y = (96 / 0.125 - 20) / 1612 = 0.46402..., kept with three decimals.
    expect(hudAnchor).toEqual({ x: 0.375, y: 0.464, display: null });

    await wrapper.find('[data-action="previous"]').trigger('click');
    expect(wrapper.attributes('data-step')).toBe('viewMode');
  });

  it('shows the loading state with its buttons disabled until the displays are read', async () => {
    let answer: (list: DisplayInfo[]) => void = () => undefined;
    install({
      displays: new Promise<DisplayInfo[]>((resolve) => {
        answer = resolve;
      }),
      ini: '[Player]\n',
    });
    const wrapper = await mountWizard();
    expect(wrapper.find('[role="status"]').text()).toBe('Chargement des écrans…');
    expect(wrapper.find('[data-action="finish"]').attributes('disabled')).toBeDefined();
    answer(displays);
    await flushPromises();
    expect(wrapper.find('[role="status"]').exists()).toBe(false);
    expect(wrapper.find('[data-action="finish"]').attributes('disabled')).toBeUndefined();
  });

  it('restores the default layout', async () => {
    install(
      { displays, ini: '[Player]\nBGSet=1\n' },
      { cabinet_layout: { hud: { x: 0, y: 1, display: 1 }, dmd: { x: 1, y: 1, display: 1 } } },
    );
    const wrapper = await mountWizard();
    await wrapper.find('[data-action="next"]').trigger('click');
    await wrapper.find('[data-action="reset-layout"]').trigger('click');
    await wrapper.find('[data-action="finish"]').trigger('click');
    await flushPromises();
    expect(shim.entries['cabinet_layout']).toEqual({
      hud: { x: 1, y: 0, display: null },
      dmd: { x: 0, y: 0, display: null },
    });
  });
});
