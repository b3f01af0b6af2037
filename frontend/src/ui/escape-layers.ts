// Escape closes the topmost open dialog wherever the focus is. Each dialog is a layer, in
// the order the dialogs opened; handlers inside a dialog that take the key come first.
import { onBeforeUnmount, onMounted } from 'vue';

interface EscapeLayer {
  // A dialog that stays mounted while hidden says when it shows.
  open?: () => boolean;
  // False while the dialog may not close; the key is then left alone.
  closable(): boolean;
  close(): void;
}

const layers: EscapeLayer[] = [];

function onKeydown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  const top = [...layers].reverse().find((layer) => layer.open?.() ?? true);
  if (top === undefined || !top.closable()) return;
  // The page's own Escape handlers see the key as taken.
  event.preventDefault();
  top.close();
}

export function useEscapeLayer(layer: EscapeLayer): void {
  onMounted(() => {
    if (layers.length === 0) document.addEventListener('keydown', onKeydown);
    layers.push(layer);
  });
  onBeforeUnmount(() => {
    const at = layers.indexOf(layer);
    if (at !== -1) layers.splice(at, 1);
    if (layers.length === 0) document.removeEventListener('keydown', onKeydown);
  });
}
