// A row that labels the control it holds: the row names its label, the control inside points
// to it, so that the label is the control's accessible name.
import { inject, provide, type InjectionKey } from 'vue';

const fieldLabelKey: InjectionKey<string> = Symbol('field-label');

export function provideFieldLabel(labelId: string): void {
  provide(fieldLabelKey, labelId);
}

export function injectFieldLabel(): string | undefined {
  return inject(fieldLabelKey, undefined);
}
