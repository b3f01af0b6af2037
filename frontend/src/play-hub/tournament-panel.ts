// The tournament play panel the hub shows: the table play panel once one is set, else the
// hub's own button to the tournament's table.
import { shallowRef, type Component } from 'vue';

const panel = shallowRef<Component | null>(null);

export function setTournamentPlayPanel(component: Component | null): void {
  panel.value = component;
}

export const tournamentPlayPanel = () => panel.value;
