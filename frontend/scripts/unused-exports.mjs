// The exports of src/ that nothing imports, read with the TypeScript parser from the .ts files
// and the <script> blocks of the .vue files.
//
//   node scripts/unused-exports.mjs    one line per unused export, exit 1 if there is any
//
// Tests count as importers: the unit tests read a feature's pure rules and its test seams
// (reset...ForTests) straight from their modules, and those are exported for them. What only a
// test imports is still needed by that test; a test that goes takes its export's last user
// with it, and the check then names the export. vite.config.ts counts as an importer too.
//
// What an import uses: its named and default bindings; `import * as`, an `import()` of a
// script and `typeof import()` use every export of the module; an `import()` of a .vue file uses
// its component. A re-export (`export { a } from`, `export *`) is a use only when the name it
// gives is used in turn. A .vue file exports its component as `default`.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { parse as parseSfc } from 'vue/compiler-sfc';

// Modules the program starts from rather than imports: their exports need no importer.
const entryPoints = new Set([
  // The Markdown worker, started by URL (new Worker(new URL(...))).
  'ui/markdown.worker.ts',
]);

const isFile = (path) => existsSync(path) && statSync(path).isFile();

function resolveModule(fromFile, specifier) {
  if (!specifier.startsWith('.')) return null;
  const base = join(dirname(fromFile), specifier.replace(/\?.*$/, ''));
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')]) {
    if (isFile(candidate) && /\.(ts|vue)$/.test(candidate)) return candidate;
  }
  return null;
}

function sourceFiles(dir, found = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sourceFiles(path, found);
    else if (/\.(ts|vue)$/.test(name) && !name.endsWith('.d.ts')) found.push(path);
  }
  return found;
}

// The script texts of a file: the whole of a .ts file, the <script> blocks of a .vue file.
function scriptsOf(file) {
  const text = readFileSync(file, 'utf8');
  if (!file.endsWith('.vue')) return [text];
  const { descriptor } = parseSfc(text, { filename: file });
  return [descriptor.script, descriptor.scriptSetup].filter(Boolean).map((block) => block.content);
}

const hasModifier = (node, kind) =>
  (ts.canHaveModifiers(node) ? (ts.getModifiers(node) ?? []) : []).some((m) => m.kind === kind);

function bindingNames(name, found = []) {
  if (ts.isIdentifier(name)) found.push(name.text);
  else
    for (const element of name.elements)
      if (!ts.isOmittedExpression(element)) bindingNames(element.name, found);
  return found;
}

// One module as the check sees it: the names it exports itself, the names it passes on from
// other modules, the modules it passes on whole, and what it imports.
function readModule(file) {
  const module = {
    own: new Set(file.endsWith('.vue') ? ['default'] : []),
    passed: new Map(), // exported name -> { target, name } ('*' for `export * as`)
    stars: [],
    imports: [], // { target, name } ('*' for all)
  };
  const use = (specifier, name) => {
    const target = resolveModule(file, specifier);
    if (target !== null)
      module.imports.push({
        target,
        name: target.endsWith('.vue') && name === '*' ? 'default' : name,
      });
  };
  const visit = (node) => {
    if (ts.isImportDeclaration(node) && ts.isStringLiteral(node.moduleSpecifier)) {
      const clause = node.importClause;
      const specifier = node.moduleSpecifier.text;
      if (clause?.name) use(specifier, 'default');
      const bindings = clause?.namedBindings;
      if (bindings && ts.isNamespaceImport(bindings)) use(specifier, '*');
      if (bindings && ts.isNamedImports(bindings))
        for (const element of bindings.elements)
          use(specifier, (element.propertyName ?? element.name).text);
    } else if (ts.isExportDeclaration(node)) {
      const target = node.moduleSpecifier && resolveModule(file, node.moduleSpecifier.text);
      const clause = node.exportClause;
      if (node.moduleSpecifier && target === null) {
        for (const element of clause && ts.isNamedExports(clause) ? clause.elements : [])
          module.own.add(element.name.text);
      } else if (!clause) module.stars.push(target);
      else if (ts.isNamespaceExport(clause))
        module.passed.set(clause.name.text, { target, name: '*' });
      else
        for (const element of clause.elements) {
          const name = element.name.text;
          if (target)
            module.passed.set(name, { target, name: (element.propertyName ?? element.name).text });
          else module.own.add(name);
        }
    } else if (ts.isExportAssignment(node)) {
      module.own.add('default');
    } else if (
      hasModifier(node, ts.SyntaxKind.ExportKeyword) &&
      node.parent &&
      ts.isSourceFile(node.parent)
    ) {
      if (hasModifier(node, ts.SyntaxKind.DefaultKeyword)) module.own.add('default');
      else if (ts.isVariableStatement(node))
        for (const declaration of node.declarationList.declarations)
          bindingNames(declaration.name).forEach((n) => module.own.add(n));
      else if (node.name && ts.isIdentifier(node.name)) module.own.add(node.name.text);
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      const [argument] = node.arguments;
      if (argument && ts.isStringLiteralLike(argument)) use(argument.text, '*');
    } else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) {
      const literal = node.argument.literal;
      if (ts.isStringLiteral(literal)) use(literal.text, '*');
    }
    ts.forEachChild(node, visit);
  };
  for (const text of scriptsOf(file))
    visit(ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true));
  return module;
}

// Every export under srcDir that no importer uses, as "path: name", sorted. Files outside
// srcDir listed in extraImporters count as importers only.
export function unusedExports(srcDir, extraImporters = []) {
  const modules = new Map(sourceFiles(srcDir).map((file) => [file, readModule(file)]));
  const importers = [...modules.keys()].map((file) => ({ file, module: modules.get(file) }));
  for (const file of extraImporters) importers.push({ file, module: readModule(file) });

  // Each module's used names ('*' for all of them).
  const used = new Map([...modules.keys()].map((file) => [file, new Set()]));
  const pending = [];
  const mark = (target, name) => {
    const names = used.get(target);
    if (!names || names.has(name) || names.has('*')) return;
    names.add(name);
    pending.push({ target, name });
  };
  for (const { module } of importers)
    for (const { target, name } of module.imports) mark(target, name);
  // A used name that a module passes on is a use of what it passes on.
  while (pending.length > 0) {
    const { target, name } = pending.pop();
    const module = modules.get(target);
    const passedOn =
      name === '*' ? [...module.passed.values()] : [module.passed.get(name)].filter(Boolean);
    for (const next of passedOn) mark(next.target, next.name);
    if (name === '*' || (!module.own.has(name) && !module.passed.has(name)))
      for (const star of module.stars) mark(star, name);
  }

  const hits = [];
  for (const [file, module] of modules) {
    const path = relative(srcDir, file);
    if (entryPoints.has(path)) continue;
    const names = used.get(file);
    if (names.has('*')) continue;
    for (const name of [...module.own, ...module.passed.keys()])
      if (!names.has(name)) hits.push(`${path}: ${name}`);
  }
  return hits.sort();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = join(dirname(fileURLToPath(import.meta.url)), '..');
  const hits = unusedExports(join(root, 'src'), [join(root, 'vite.config.ts')]);
  for (const hit of hits) console.log(`export that nothing imports: ${hit}`);
  process.exitCode = hits.length === 0 ? 0 : 1;
}
