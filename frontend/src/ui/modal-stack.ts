// The modal layers standing now, the topmost last: dialogs, and the views that cover the shell.
// What the app announces and where a lost focus lands follow the top of this stack.
const layers: HTMLElement[] = [];

export function pushModal(element: HTMLElement): void {
  layers.push(element);
}

export function removeModal(element: HTMLElement): void {
  const at = layers.indexOf(element);
  if (at !== -1) layers.splice(at, 1);
}

export function topModal(): HTMLElement | undefined {
  return layers[layers.length - 1];
}
