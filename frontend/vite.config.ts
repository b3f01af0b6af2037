/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import vue from '@vitejs/plugin-vue';
import { defineConfig, type IndexHtmlTransformContext, type Plugin } from 'vite';
import { parseBuildSettings, type BuildSettings } from './src/lib/build-settings.ts';
import { analyticsScriptTag, cspMetaTag } from './src/lib/page-policy.ts';

const settingsPath = fileURLToPath(new URL('../build-settings.json', import.meta.url));
const buildSettings = parseBuildSettings(readFileSync(settingsPath, 'utf8'), settingsPath);

// The page's first module (it shows the window) is an entry of its own, loaded before the start
// chunk: it runs while that chunk is still fetched and parsed.
const firstShowEntry = 'first-show';

function firstShowScript(bundle: NonNullable<IndexHtmlTransformContext['bundle']>): string {
  const chunk = Object.values(bundle).find(
    (output) => output.type === 'chunk' && output.name === firstShowEntry,
  );
  return chunk ? `<script type="module" crossorigin src="/${chunk.fileName}"></script>` : '';
}

// The policy goes first in <head>, before any script; the analytics script is added only
// when a host and site id are configured.
function entryDocument(settings: BuildSettings): Plugin {
  return {
    name: 'tavrix-entry-document',
    transformIndexHtml: {
      order: 'post',
      handler(html, context) {
        const analytics = analyticsScriptTag(settings);
        // The dev server injects inline scripts of its own; the policy is for the build.
        const policy = context.server ? '' : cspMetaTag(settings);
        const firstShow = context.bundle ? firstShowScript(context.bundle) : '';
        return html
          .replace('<head>', `<head>\n    ${policy}`)
          .replace('<script type="module"', `${firstShow}\n    <script type="module"`)
          .replace('</head>', analytics ? `    ${analytics}\n  </head>` : '</head>');
      },
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [vue(), tailwindcss(), entryDocument(buildSettings)],
  define: {
    __BUILD_SETTINGS__: JSON.stringify(buildSettings),
  },
  // The controller glyphs live beside the front end, in common/.
  server: { fs: { allow: ['..'] } },
  // Workers are modules, as the page's own scripts are.
  worker: { format: 'es' },
  resolve: {
    alias: {
      // Its browser build decodes through the document, which the Markdown worker has not.
      'decode-named-character-reference': fileURLToPath(
        new URL('./node_modules/decode-named-character-reference/index.js', import.meta.url),
      ),
    },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Small assets go inline; everything else ships as files compiled into the program.
    assetsInlineLimit: 4096,
    target: 'es2022',
    rolldownOptions: {
      input: {
        index: fileURLToPath(new URL('./index.html', import.meta.url)),
        [firstShowEntry]: fileURLToPath(new URL('./src/app-state/first-show.ts', import.meta.url)),
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    setupFiles: ['src/test/catalogues.ts'],
    restoreMocks: true,
    unstubGlobals: true,
    // A first navigation compiles its lazy route modules; on a loaded machine that alone can pass 5 s.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
