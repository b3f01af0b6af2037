// The graphics wizard's state: the displays, the draft of the user's choices, and their
// loading from and saving to VPinballX.ini and app.json.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { nativeCommands } from '../../native/commands';
import type { DisplayInfo } from '../../native/types';
import {
  defaultCabinetLayout,
  primaryDisplayIndex,
  viewStateFromIni,
  type ViewState,
} from '../../placement';
import { useCabinetLayout } from '../../app-state/cabinet-layout';
import { readVpxIni, updateVpxIni } from '../../vpx-ini';
import { finishEdits, type WizardDraft } from './wizard';

export const useGraphicsWizardStore = defineStore('graphicsWizard', () => {
  const cabinet = useCabinetLayout();
  const displays = ref<DisplayInfo[]>([]);
  const draft = ref<WizardDraft>({
    viewMode: 'desktop',
    display: 0,
    layout: defaultCabinetLayout(),
  });

  async function loadDisplays(): Promise<DisplayInfo[]> {
    try {
      const list = await nativeCommands.listDisplays();
      return Array.isArray(list) ? list : [];
    } catch {
      return [];
    }
  }

  async function load(): Promise<void> {
    const list = await loadDisplays();
    const layout = await cabinet.getLayout().catch(() => defaultCabinetLayout());
    let state: ViewState;
    try {
      state = viewStateFromIni(await readVpxIni(), list);
    } catch {
      state = { mode: 'desktop', display: primaryDisplayIndex(list) };
    }
    displays.value = list;
    draft.value = { viewMode: state.mode, display: state.display, layout };
  }

  async function save(): Promise<void> {
    await updateVpxIni(finishEdits(draft.value, displays.value));
    await cabinet.setLayout(draft.value.layout);
  }

  return { displays, draft, load, save };
});
