// The front end's import graph, read from the sources: which folder of src/ imports which, and
// every circle between folders or between files. Every kind of import counts (values, types,
// `import()`); tests and test helpers are left out.
//
//   node scripts/import-graph.mjs      the folders' imports, the circles (exit 1 if any), then
//                                      the imports that skip a feature's entry
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const everyImport =
  /(?:^\s*(?:import|export)\s+(?:[^'";]*?\sfrom\s+)?|\bimport\(\s*)['"](\.{1,2}\/[^'"]+)['"]/gm;
const staticValueImport =
  /^\s*(?:import|export)\s+(?!type\s)(?:[^'";]*?\sfrom\s+)?['"](\.{1,2}\/[^'"]+)['"]/gm;

const isFile = (path) => existsSync(path) && statSync(path).isFile();

function resolveModule(fromFile, specifier) {
  const base = join(dirname(fromFile), specifier.replace(/\?.*$/, ''));
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')]) {
    if (isFile(candidate) && /\.(ts|vue)$/.test(candidate)) return candidate;
  }
  return null;
}

// The modules of src/ a file imports: every import, or only the static value imports (what the
// bundler puts in the importer's chunk).
export function moduleImports(file, kind = 'every') {
  const pattern = kind === 'static-values' ? staticValueImport : everyImport;
  const text = readFileSync(file, 'utf8');
  const targets = Array.from(text.matchAll(pattern), (match) => resolveModule(file, match[1]));
  return Array.from(new Set(targets.filter((target) => target !== null)));
}

const isTestCode = (path) =>
  /\.test\.ts$/.test(path) || /(^|\/)test-support\.ts$/.test(path) || /(^|\/)test\//.test(path);

function sourceFiles(srcDir, dir = srcDir, found = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sourceFiles(srcDir, path, found);
    else if (/\.(ts|vue)$/.test(name) && !isTestCode(relative(srcDir, path))) found.push(path);
  }
  return found;
}

// A file's folder: the first folder under src/, or "(root)" for the files beside main.ts.
export const folderOf = (relativePath) =>
  relativePath.includes('/') ? relativePath.slice(0, relativePath.indexOf('/')) : '(root)';

// Files by path relative to src/, each with the files it imports; and folders, each with the
// folders it imports and the file imports behind each.
export function readImportGraph(srcDir) {
  const files = new Map();
  const folders = new Map();
  for (const file of sourceFiles(srcDir)) {
    const from = relative(srcDir, file);
    const targets = moduleImports(file).map((target) => relative(srcDir, target));
    files.set(from, new Set(targets.filter((target) => !isTestCode(target))));
    for (const to of files.get(from)) {
      const [fromFolder, toFolder] = [folderOf(from), folderOf(to)];
      if (fromFolder === toFolder) continue;
      if (!folders.has(fromFolder)) folders.set(fromFolder, new Map());
      const byTarget = folders.get(fromFolder);
      if (!byTarget.has(toFolder)) byTarget.set(toFolder, []);
      byTarget.get(toFolder).push(`${from} -> ${to}`);
    }
  }
  return { files, folders };
}

// The circles of a graph: its strongly connected parts of more than one node (Tarjan).
export function circles(edges) {
  const order = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  let next = 0;
  const visit = (node) => {
    order.set(node, next);
    low.set(node, next);
    next += 1;
    stack.push(node);
    onStack.add(node);
    for (const target of edges.get(node) ?? []) {
      if (!order.has(target)) {
        visit(target);
        low.set(node, Math.min(low.get(node), low.get(target)));
      } else if (onStack.has(target)) low.set(node, Math.min(low.get(node), order.get(target)));
    }
    if (low.get(node) !== order.get(node)) return;
    const part = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      part.push(member);
    } while (member !== node);
    if (part.length > 1) found.push(part.sort());
  };
  for (const node of edges.keys()) if (!order.has(node)) visit(node);
  return found;
}

export function folderEdges(graph) {
  return new Map(Array.from(graph.folders, ([folder, targets]) => [folder, targets.keys()]));
}

// The folders that are no feature: the seams below the features, and the top. Every other
// folder with an index.ts is a feature, used from other folders only through its entries.
const notFeatures = new Set([
  '(root)',
  'api',
  'app-state',
  'i18n',
  'lib',
  'native',
  'placement',
  'router',
  'ui',
  'views',
  'vpx-ini',
]);

// A feature's entries: its index.ts, its light core.ts for the page's start, and, for the
// route views only, the pages.ts files that keep its pages out of index.ts.
function isFeatureEntry(from, to, feature) {
  const inside = to.slice(feature.length + 1);
  if (inside === 'index.ts' || inside === 'core.ts') return true;
  return folderOf(from) === 'views' && /(^|\/)pages\.ts$/.test(inside);
}

// Every import from another folder that reaches into a feature past its entries, as
// "from -> to"; files whose path starts with one of ignoredPrefixes are not read.
export function entrySkips(graph, ignoredPrefixes = []) {
  const features = new Set(
    [...graph.files.keys()]
      .filter((path) => /^[^/]+\/index\.ts$/.test(path))
      .map(folderOf)
      .filter((folder) => !notFeatures.has(folder)),
  );
  const skips = [];
  for (const [from, targets] of graph.files) {
    if (ignoredPrefixes.some((prefix) => from.startsWith(prefix))) continue;
    for (const to of targets) {
      const feature = folderOf(to);
      if (feature === folderOf(from) || !features.has(feature)) continue;
      if (!isFeatureEntry(from, to, feature)) skips.push(`${from} -> ${to}`);
    }
  }
  return skips.sort();
}

function report(srcDir) {
  const graph = readImportGraph(srcDir);
  for (const [folder, targets] of [...graph.folders].sort(([a], [b]) => a.localeCompare(b))) {
    const list = [...targets].map(([to, imports]) => `${to} (${String(imports.length)})`);
    console.log(`${folder} -> ${list.sort().join(', ')}`);
  }
  const folderCircles = circles(folderEdges(graph));
  const fileCircles = circles(graph.files);
  for (const part of folderCircles) {
    console.log(`\nfolders in a circle: ${part.join(', ')}`);
    for (const from of part)
      for (const [to, imports] of graph.folders.get(from) ?? [])
        if (part.includes(to)) console.log(`  ${imports.join('\n  ')}`);
  }
  for (const part of fileCircles) console.log(`\nfiles in a circle: ${part.join(', ')}`);
  if (folderCircles.length === 0 && fileCircles.length === 0)
    console.log('\nno circle between folders or files');
  const skips = entrySkips(graph);
  if (skips.length > 0)
    console.log(`\nimports that skip a feature's entry:\n  ${skips.join('\n  ')}`);
  return folderCircles.length + fileCircles.length === 0;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const srcDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');
  process.exitCode = report(srcDir) ? 0 : 1;
}
