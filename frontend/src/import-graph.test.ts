// Imports run one way: no two folders of src/ import each other, through however many others,
// and no file reaches itself again. A feature is used from other folders through its entries.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { circles, entrySkips, folderEdges, readImportGraph } from '../scripts/import-graph.mjs';

const srcDir = dirname(fileURLToPath(import.meta.url));

describe('the import graph of the front end', () => {
  const graph = readImportGraph(srcDir);

  it('has no circle between folders', () => {
    expect(circles(folderEdges(graph))).toEqual([]);
  });

  it('has no circle between files', () => {
    expect(circles(graph.files)).toEqual([]);
  });

  // The console's own files are left out until they reach other features through their entries.
  it("has no import from another folder that skips a feature's index.ts", () => {
    expect(entrySkips(graph, ['console/'])).toEqual([]);
  });
});

describe('the import graph reader', () => {
  let dir = '';
  afterEach(() => {
    rmSync(dir, { recursive: true, force: true });
  });

  function writeTree(files: Record<string, string>): string {
    dir = mkdtempSync(join(tmpdir(), 'import-graph-'));
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, path)), { recursive: true });
      writeFileSync(join(dir, path), text);
    }
    return dir;
  }

  it.each([
    ['a type import', "import type { B } from '../b';"],
    ['a value import through an index', "import { b } from '../b';"],
    ['an import() of a view', "const view = () => import('../b/View.vue');"],
    ['a re-export', "export { b } from '../b/b';"],
  ])('sees %s close a circle between two folders', (_kind, importOfB) => {
    const tree = writeTree({
      'a/a.ts': `${importOfB}\nexport const a = 1;\n`,
      'b/index.ts': "export { b } from './b';\nexport type B = number;\n",
      'b/b.ts': "import { a } from '../a/a';\nexport const b = a;\n",
      'b/View.vue': '<script setup lang="ts">\nimport { a } from \'../a/a\';\n</script>\n',
    });
    expect(circles(folderEdges(readImportGraph(tree)))).toEqual([['a', 'b']]);
  });

  it('leaves tests and test helpers out, and finds a circle of files within a folder', () => {
    const tree = writeTree({
      'a/a.ts': "import { c } from './c';\nexport const a = c;\n",
      'a/c.ts': "import { a } from './a';\nexport const c = () => a;\n",
      'a/a.test.ts': "import { b } from '../b/b';\n",
      'b/b.ts': "import { a } from '../a/a';\nexport const b = a;\n",
      'b/test-support.ts': "import { a } from '../a/a';\n",
      'test/wait.ts': "import { b } from '../b/b';\n",
    });
    const read = readImportGraph(tree);
    expect(circles(folderEdges(read))).toEqual([]);
    expect(circles(read.files)).toEqual([['a/a.ts', 'a/c.ts']]);
  });

  it("finds the imports that skip a feature's entries, and lets the entries through", () => {
    const tree = writeTree({
      'lib/text.ts': 'export const text = 1;\n',
      'a/index.ts': "export { a } from './a';\n",
      'a/a.ts': 'export const a = 1;\n',
      'a/core.ts': "export { a } from './a';\n",
      'a/pages.ts': "export { default as APage } from './APage.vue';\n",
      'a/APage.vue': '<template><p /></template>\n',
      'b/index.ts': "export { b } from './b';\n",
      'b/b.ts':
        "import { a } from '../a';\nimport { text } from '../lib/text';\nexport const b = a + text;\n",
      'b/core-user.ts': "import { a } from '../a/core';\nexport const c = a;\n",
      'b/skip.ts': "import type { a } from '../a/a';\nexport type S = typeof a;\n",
      'b/page-user.ts': "import { APage } from '../a/pages';\nexport const p = APage;\n",
      'views/AView.vue':
        '<script setup lang="ts">\nimport { APage } from \'../a/pages\';\n</script>\n',
      'c/index.ts': "export { c } from './c';\n",
      'c/c.ts': "import { a } from '../a/a';\nexport const c = a;\n",
    });
    const read = readImportGraph(tree);
    expect(entrySkips(read)).toEqual([
      'b/page-user.ts -> a/pages.ts',
      'b/skip.ts -> a/a.ts',
      'c/c.ts -> a/a.ts',
    ]);
    expect(entrySkips(read, ['c/'])).toEqual([
      'b/page-user.ts -> a/pages.ts',
      'b/skip.ts -> a/a.ts',
    ]);
  });
});
