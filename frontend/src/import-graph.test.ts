// Imports run one way: no two folders of src/ import each other, through however many others,
// and no file reaches itself again.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { circles, folderEdges, readImportGraph } from '../scripts/import-graph.mjs';

const srcDir = dirname(fileURLToPath(import.meta.url));

describe('the import graph of the front end', () => {
  const graph = readImportGraph(srcDir);

  it('has no circle between folders', () => {
    expect(circles(folderEdges(graph))).toEqual([]);
  });

  it('has no circle between files', () => {
    expect(circles(graph.files)).toEqual([]);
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

  it("sees an import of a folder's index by its bare path ('..')", () => {
    const tree = writeTree({
      'a/index.ts': "export { c } from './inner/c';\nexport const a = 1;\n",
      'a/inner/c.ts': "import { a } from '..';\nexport const c = a;\n",
    });
    expect(circles(readImportGraph(tree).files)).toEqual([['a/index.ts', 'a/inner/c.ts']]);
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
});
