/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vite';
import { parseBuildSettings } from './src/lib/build-settings.ts';

const settingsPath = fileURLToPath(new URL('../build-settings.json', import.meta.url));
const buildSettings = parseBuildSettings(readFileSync(settingsPath, 'utf8'), settingsPath);

export default defineConfig({
  base: '/',
  plugins: [vue()],
  define: {
    __BUILD_SETTINGS__: JSON.stringify(buildSettings),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Small assets go inline; everything else ships as files compiled into the program.
    assetsInlineLimit: 4096,
    target: 'es2022',
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
