// The check of `npm run check` that names every export of src/ that nothing imports.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { unusedExports } from '../scripts/unused-exports.mjs';

describe('the unused export check', () => {
  let dir = '';
  afterEach(() => {
    rmSync(dir, { recursive: true, force: true });
  });

  function unusedIn(files: Record<string, string>): string[] {
    dir = mkdtempSync(join(tmpdir(), 'unused-exports-'));
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, path)), { recursive: true });
      writeFileSync(join(dir, path), text);
    }
    return unusedExports(dir);
  }

  const feature = {
    'a/a.ts':
      'export const used = 1;\nexport const unused = 2;\nexport function alsoUnused() {}\n' +
      'export type Shape = { x: number };\nexport interface Unseen { y: number }\n',
    'a/index.ts': "export { used, unused, type Shape } from './a';\n",
  };

  const unusedOfA = ['a/a.ts: Unseen', 'a/a.ts: alsoUnused', 'a/a.ts: unused'];
  it.each([
    [
      'a named import past the index',
      "import { used, type Shape } from './a/a';",
      [...unusedOfA, 'a/index.ts: Shape', 'a/index.ts: unused', 'a/index.ts: used'],
    ],
    [
      'an import through the index',
      "import { used, type Shape } from './a';",
      [...unusedOfA, 'a/index.ts: unused'],
    ],
    [
      'an import of the re-export under another name',
      "import { used as u, type Shape as S } from './a';",
      [...unusedOfA, 'a/index.ts: unused'],
    ],
  ])('names what %s leaves unused', (_kind, importer, unused) => {
    expect(unusedIn({ ...feature, 'main.ts': `${importer}\n` })).toEqual(unused);
  });

  it.each([
    ['a namespace import', "import * as all from './a/a';"],
    ['an import() of a script', "const load = () => import('./a/a');"],
    ['a typeof import()', "type All = typeof import('./a/a');"],
  ])('counts every export as used by %s', (_kind, importer) => {
    expect(unusedIn({ 'a/a.ts': feature['a/a.ts'], 'main.ts': `${importer}\n` })).toEqual([]);
  });

  it('follows a name through export * and counts a .vue file and a test as importers', () => {
    expect(
      unusedIn({
        'a/a.ts':
          'export const seenByView = 1;\nexport const seenByTest = 2;\nexport const unseen = 3;\n',
        'a/index.ts': "export * from './a';\n",
        'b/View.vue': '<script setup lang="ts">\nimport { seenByView } from \'../a\';\n</script>\n',
        'b/view.test.ts': "import View from './View.vue';\nimport { seenByTest } from '../a';\n",
      }),
    ).toEqual(['a/a.ts: unseen']);
  });

  it('names a component that nothing imports or loads', () => {
    expect(
      unusedIn({
        'a/Shown.vue': '<template><p /></template>\n',
        'a/Forgotten.vue': '<template><p /></template>\n',
        'main.ts': "const view = () => import('./a/Shown.vue');\n",
      }),
    ).toEqual(['a/Forgotten.vue: default']);
  });
});
