// Runs a composable inside a mounted component, as the views do.
import { mount } from '@vue/test-utils';
import { defineComponent, h } from 'vue';

export function withSetup<T>(composable: () => T): { result: T; unmount: () => void } {
  let result: T | undefined;
  const wrapper = mount(
    defineComponent({
      setup() {
        result = composable();
        return () => h('div');
      },
    }),
  );
  return {
    result: result as T,
    unmount: () => {
      wrapper.unmount();
    },
  };
}
