import { createApp } from 'vue';
import App from './App.vue';
import { onFirstFrameOrTimeout } from './lib/first-frame';
import { hasBridge } from './native/bridge';
import { attachConsole } from './native/log';
import { showCurrentWindow } from './native/window';

createApp(App).mount('#app');

// Outside the program (vite dev in a browser) there is no window to show.
if (hasBridge()) {
  attachConsole();
  onFirstFrameOrTimeout(() => {
    showCurrentWindow().catch((reason: unknown) => {
      console.error('could not show the window:', reason);
    });
  });
}
